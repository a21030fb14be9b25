# SPDX-License-Identifier: MIT
# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The files in a
# package carry the last commit's time, not the build's, so that one commit
# packs to the same bytes at any time: SOURCE_DATE_EPOCH is that time unless
# the environment gives one; outside a git checkout (a source archive) it is
# the time of the top-level CMakeLists.txt. The mingw strip that cpack runs
# writes it into each exe's header too; without it, the time of the strip.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct
                  WORKING_DIRECTORY "${CPACK_BRELLUM_SOURCE_DIR}"
                  OUTPUT_VARIABLE brellum_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE brellum_status ERROR_QUIET)
  if(NOT brellum_status EQUAL 0 OR NOT brellum_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${CPACK_BRELLUM_SOURCE_DIR}/CMakeLists.txt" brellum_epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${brellum_epoch}")
endif()
