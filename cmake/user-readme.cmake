# SPDX-License-Identifier: MIT
# The README that the packages and the install carry: the top-level README.md
# as a user of an installed brellum needs it.
#
#   brellum_user_readme(OUTPUT [CRLF])
#
# writes OUTPUT from README.md at configure time:
# - every block from a line "<!-- source only -->" to a line
#   "<!-- end source only -->" is left out, markers included, with the one
#   empty line that follows the end marker (building from the source, the
#   developers' loop, the map of the folders: nothing a package's user has);
# - the picture is linked from beside the file, where it is installed
#   ("](doc/elcentro_noise.png)" becomes "](elcentro_noise.png)");
# - with CRLF, every line ends in carriage return and line feed (the zips).
# A begin marker without its end, or a picture link that is not found, stops
# configure: the installed README would be wrong.
function(brellum_user_readme output)
  set(readme ${PROJECT_SOURCE_DIR}/README.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
  file(READ ${readme} rest)
  set(begin_marker "<!-- source only -->\n")
  set(end_marker "<!-- end source only -->\n")
  string(LENGTH "${end_marker}" end_length)
  set(kept "")
  string(FIND "${rest}" "${begin_marker}" begin)
  while(NOT begin EQUAL -1)
    string(SUBSTRING "${rest}" 0 ${begin} before)
    string(APPEND kept "${before}")
    string(SUBSTRING "${rest}" ${begin} -1 rest)
    string(FIND "${rest}" "${end_marker}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "README.md: a \"<!-- source only -->\" block has no end marker")
    endif()
    math(EXPR end "${end} + ${end_length}")
    string(SUBSTRING "${rest}" ${end} -1 rest)
    string(SUBSTRING "${rest}" 0 1 next)
    if(next STREQUAL "\n")
      string(SUBSTRING "${rest}" 1 -1 rest)
    endif()
    string(FIND "${rest}" "${begin_marker}" begin)
  endwhile()
  string(APPEND kept "${rest}")

  string(FIND "${kept}" "](doc/elcentro_noise.png)" picture)
  if(picture EQUAL -1)
    message(FATAL_ERROR "README.md: the picture link ](doc/elcentro_noise.png) is not there")
  endif()
  string(REPLACE "](doc/elcentro_noise.png)" "](elcentro_noise.png)" kept "${kept}")
  if(ARGV1 STREQUAL "CRLF")
    string(REPLACE "\n" "\r\n" kept "${kept}")
  endif()
  # Written through a scratch file so that an unchanged README leaves the
  # output's time stamp alone.
  file(WRITE ${output}.new "${kept}")
  configure_file(${output}.new ${output} COPYONLY)
  file(REMOVE ${output}.new)
endfunction()
