# SPDX-License-Identifier: MIT
# The Python package brellum (python/brellum): its module _brellum, made
# with pybind11 over the static libbrellum, so that the package needs no
# installed library. Built into ${CMAKE_BINARY_DIR}/python, a folder that
# imports as the installed package does (the tests put it on PYTHONPATH);
# setup.py builds the same target for a wheel, with the Python that runs it.
#
# The Python is BRELLUM_PYTHON, Debian's /usr/bin/python3 where it is there:
# the python3 first on the PATH may be another build (a pyenv one), without
# Debian's NumPy and pybind11. Built where that Python has pybind11, NumPy
# and its headers (Debian: python3-pybind11 python3-numpy python3-dev);
# without them configure says so in one line, and with -DBUILD_TESTING=ON
# it stops, as it does for the other test packages. Not in the sanitizer
# builds (a sanitized module would need its runtime loaded into the Python
# before it), nor in the cross builds.
if(EXISTS /usr/bin/python3)
  set(brellum_default_python /usr/bin/python3)
else()
  set(brellum_default_python python3)
endif()
set(BRELLUM_PYTHON ${brellum_default_python} CACHE STRING "The Python the brellum package is built for")

if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  message(STATUS "Python package left out: the sanitizer builds do not build it")
  return()
endif()
# A cross build has no Python of its target to build the module for.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(Python_EXECUTABLE ${BRELLUM_PYTHON})
find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
set(brellum_python_missing)
if(NOT Python_Development.Module_FOUND)
  list(APPEND brellum_python_missing "Python's headers (Debian package python3-dev)")
endif()
if(Python_Interpreter_FOUND)
  execute_process(COMMAND ${Python_EXECUTABLE} -c "import pybind11; print(pybind11.get_cmake_dir(), end='')"
                  OUTPUT_VARIABLE brellum_pybind11_dir RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    list(APPEND brellum_python_missing "pybind11 (Debian package python3-pybind11)")
  endif()
  execute_process(COMMAND ${Python_EXECUTABLE} -c "import numpy" RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    list(APPEND brellum_python_missing "NumPy (Debian package python3-numpy)")
  endif()
else()
  list(APPEND brellum_python_missing "${BRELLUM_PYTHON} (Debian package python3)")
endif()
if(brellum_python_missing)
  list(JOIN brellum_python_missing " and " brellum_python_missing)
  if(DEFINED CACHE{BUILD_TESTING} AND BUILD_TESTING)
    message(FATAL_ERROR "BUILD_TESTING is ON, but the Python package's tests need ${brellum_python_missing} "
                        "for ${BRELLUM_PYTHON}: install it, or configure with -DBUILD_TESTING=OFF.")
  endif()
  message(STATUS "Python package left out: it needs ${brellum_python_missing} for ${BRELLUM_PYTHON}")
  return()
endif()

set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG REQUIRED PATHS ${brellum_pybind11_dir} NO_DEFAULT_PATH)

set(BRELLUM_PYTHON_PACKAGE_DIR ${CMAKE_BINARY_DIR}/python/brellum)
# NO_EXTRAS: no link-time optimisation and no strip of pybind11's own; the
# module is compiled with the project's flags (no fused multiply-add, no
# fast-math), and only the library's functions do arithmetic.
pybind11_add_module(brellum_python MODULE NO_EXTRAS ${PROJECT_SOURCE_DIR}/python/brellum/_brellum.cpp)
target_link_libraries(brellum_python PRIVATE libbrellum_static)
set_target_properties(brellum_python PROPERTIES
  OUTPUT_NAME _brellum
  LIBRARY_OUTPUT_DIRECTORY ${BRELLUM_PYTHON_PACKAGE_DIR}
  CXX_VISIBILITY_PRESET hidden)
foreach(file __init__.py py.typed)
  configure_file(${PROJECT_SOURCE_DIR}/python/brellum/${file} ${BRELLUM_PYTHON_PACKAGE_DIR}/${file} COPYONLY)
endforeach()
# brellum.study, the studies of many records and realisations: Python alone.
set(brellum_study_files __init__.py __main__.py cluster.py interrupts.py local.py manifest.py progress.py task.py)
foreach(file ${brellum_study_files})
  configure_file(${PROJECT_SOURCE_DIR}/python/brellum/study/${file} ${BRELLUM_PYTHON_PACKAGE_DIR}/study/${file}
                 COPYONLY)
endforeach()

# The install (component python): the package where Debian's Python finds
# the modules of its packages, as python3-brellum holds it.
set(BRELLUM_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
    "Where the install puts the brellum package, under the prefix")
install(TARGETS brellum_python LIBRARY DESTINATION ${BRELLUM_PYTHON_INSTALL_DIR}/brellum COMPONENT python)
install(FILES ${PROJECT_SOURCE_DIR}/python/brellum/__init__.py ${PROJECT_SOURCE_DIR}/python/brellum/py.typed
        DESTINATION ${BRELLUM_PYTHON_INSTALL_DIR}/brellum COMPONENT python)
list(TRANSFORM brellum_study_files PREPEND ${PROJECT_SOURCE_DIR}/python/brellum/study/)
install(FILES ${brellum_study_files} DESTINATION ${BRELLUM_PYTHON_INSTALL_DIR}/brellum/study COMPONENT python)
