# SPDX-License-Identifier: MIT
# Run by cpack after it packs (CPACK_POST_BUILD_SCRIPTS, CMake 3.19 and
# later): each zip is rewritten by cmake/zip-normalise.py, so that the same
# commit gives the same zip for any user, time zone and file system.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    if(NOT CPACK_BRELLUM_PYTHON)
      message(WARNING "no Python 3: ${package} is left as cpack made it, not normalised")
      continue()
    endif()
    execute_process(COMMAND "${CPACK_BRELLUM_PYTHON}"
                            "${CPACK_BRELLUM_SOURCE_DIR}/cmake/zip-normalise.py" "${package}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not normalise ${package}")
    endif()
  endif()
endforeach()
