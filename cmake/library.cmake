# SPDX-License-Identifier: MIT
# libbrellum: the noise, the checked reading and the number format for other
# programs, through the C interface of include/brellum/brellum.h.
# - On Linux: shared (SONAME libbrellum.so.1) and static, with a pkg-config
#   file, a CMake package (find_package(brellum) gives brellum::brellum, the
#   shared library, and brellum::brellum_static) and the manual page
#   brellum(3).
# - On Windows (the mingw-w64 cross builds): the DLL brellum.dll with its
#   import library libbrellum.dll.a and the export list brellum.def, from
#   which MSVC's lib makes a brellum.lib. Windows names its DLLs without
#   "lib" (kernel32.dll, not libkernel32.dll), and a program that uses the
#   DLL carries it in its own folder, where no other version of it meets it:
#   the ABI's number that the Linux SONAME carries is not in the name.
#   Linked statically to the compiler's runtime (mingw-cross.cmake), it
#   imports only what every Windows has, as the exes do.
#
# The library's objects are BRELLUM_COMMON_SOURCES built once more,
# position-independent, with libbrellum.cpp; the tools' shared data is not
# among them, and the shared library is linked with -z defs (a DLL cannot
# leave a reference open at all), so that a reference to it could not be
# left for the loader to find. Only the interface's functions are exported.

# The ABI's number, apart from the project's version: it goes up only when a
# change breaks a program built against an earlier library.
set(BRELLUM_ABI_VERSION 1)

add_library(brellum_library_objects OBJECT ${BRELLUM_COMMON_SOURCES} ${PROJECT_SOURCE_DIR}/src/libbrellum.cpp
            ${PROJECT_SOURCE_DIR}/src/libbrellum_records.cpp ${PROJECT_SOURCE_DIR}/src/gzip_stream.cpp)
set_target_properties(brellum_library_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(brellum_library_objects PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
# BRELLUM_BUILDING_LIBRARY makes BRELLUM_API __declspec(dllexport) on
# Windows, where the exports are the functions so marked and nothing else;
# elsewhere the header gives default visibility whatever the definitions.
target_compile_definitions(brellum_library_objects PRIVATE BRELLUM_VERSION="${PROJECT_VERSION}"
                           BRELLUM_BUILDING_LIBRARY)
# zlib for the records that come compressed: the objects take its header,
# and every library made of them links it (below).
target_link_libraries(brellum_library_objects PRIVATE brellum_zlib)

if(WIN32)
  add_library(libbrellum SHARED $<TARGET_OBJECTS:brellum_library_objects>)
  # zlib's static library from libz-mingw-w64-dev, linked in: the DLL needs
  # no zlib1.dll.
  target_link_libraries(libbrellum PRIVATE brellum_zlib)
  set(brellum_def ${CMAKE_CURRENT_BINARY_DIR}/brellum.def)
  # brellum.dll and libbrellum.dll.a, which mingw's -lbrellum finds; the
  # linker writes the export list beside them. --exclude-all-symbols keeps
  # the exports to the marked functions even were every mark missing: the
  # linker would then export every symbol of the DLL.
  set_target_properties(libbrellum PROPERTIES
    OUTPUT_NAME brellum PREFIX "" IMPORT_PREFIX lib IMPORT_SUFFIX .dll.a
    VERSION ${BRELLUM_ABI_VERSION}.0)
  target_link_options(libbrellum PRIVATE LINKER:--exclude-all-symbols LINKER:--output-def,${brellum_def})
  # A program built on the DLL declares its functions imported.
  target_compile_definitions(libbrellum INTERFACE BRELLUM_SHARED_LIBRARY)
  target_include_directories(libbrellum INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  add_library(brellum::brellum ALIAS libbrellum)
  # The zips carry it (CPACK_INSTALL_CMAKE_PROJECTS in packaging.cmake):
  # the DLL beside the exes, the import library and the export list in
  # lib/, the header in include/brellum/.
  install(TARGETS libbrellum COMPONENT library
          RUNTIME DESTINATION .
          ARCHIVE DESTINATION lib)
  install(FILES ${brellum_def} DESTINATION lib COMPONENT library)
  install(FILES ${PROJECT_SOURCE_DIR}/include/brellum/brellum.h DESTINATION include/brellum COMPONENT library)
  return()
endif()

add_library(libbrellum SHARED $<TARGET_OBJECTS:brellum_library_objects>)
add_library(libbrellum_static STATIC $<TARGET_OBJECTS:brellum_library_objects>)
set_target_properties(libbrellum PROPERTIES
  OUTPUT_NAME brellum EXPORT_NAME brellum
  VERSION ${BRELLUM_ABI_VERSION}.0.0 SOVERSION ${BRELLUM_ABI_VERSION})
set_target_properties(libbrellum_static PROPERTIES OUTPUT_NAME brellum EXPORT_NAME brellum_static)
target_link_options(libbrellum PRIVATE LINKER:-z,defs)
# The shared library links zlib, and a program on the static one links it
# too (pkg-config's Requires.private, the CMake package's find_dependency).
# Seeded noise makes a long channel's draws on two threads.
target_link_libraries(libbrellum PRIVATE brellum_zlib Threads::Threads)
target_link_libraries(libbrellum_static INTERFACE $<BUILD_INTERFACE:brellum_zlib> $<INSTALL_INTERFACE:ZLIB::ZLIB>
                      Threads::Threads)
foreach(library libbrellum libbrellum_static)
  target_include_directories(${library} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
# In the build folder, as find_package gives them after an install.
add_library(brellum::brellum ALIAS libbrellum)
add_library(brellum::brellum_static ALIAS libbrellum_static)

# The install: the libraries, the header, the pkg-config file, the CMake
# package and the manual page, where GNUInstallDirs says. The tool's Debian
# package carries none of them (CPACK_INSTALL_CMAKE_PROJECTS in
# packaging.cmake installs only the tool's files into it): they are the
# component "library".
install(TARGETS libbrellum libbrellum_static EXPORT brellum_targets COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/brellum/brellum.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/brellum COMPONENT library)
# brellum(3), made with the other pages (target brellum_packed).
install(FILES ${brellum_packed}/brellum.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT library)
set(brellum_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/brellum)
install(EXPORT brellum_targets NAMESPACE brellum:: FILE brellum-targets.cmake
        DESTINATION ${brellum_cmake_dir} COMPONENT library)
include(CMakePackageConfigHelpers)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/library/brellum-config.cmake
     "# SPDX-License-Identifier: MIT\n"
     "# brellum::brellum (the shared libbrellum) and brellum::brellum_static,\n"
     "# which needs zlib and threads.\n"
     "include(CMakeFindDependencyMacro)\n"
     "find_dependency(ZLIB)\n"
     "find_dependency(Threads)\n"
     "include(\"\${CMAKE_CURRENT_LIST_DIR}/brellum-targets.cmake\")\n")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/library/brellum-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/library/brellum-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/library/brellum-config-version.cmake
        DESTINATION ${brellum_cmake_dir} COMPONENT library)
# The pkg-config file finds the prefix from where it lies, so that it holds
# wherever the install puts it (cmake --install --prefix).
file(RELATIVE_PATH brellum_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/brellum.pc.in ${CMAKE_CURRENT_BINARY_DIR}/library/brellum.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/library/brellum.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
