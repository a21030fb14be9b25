# SPDX-License-Identifier: MIT
# The READMEs that the packages and the install carry, written from the
# source's at configure time, as a user of an installed brellum needs them.
#
#   brellum_user_text(INPUT OUTPUT [CRLF])
#
# writes OUTPUT from INPUT, leaving out every block from a line
# "<!-- source only -->" to a line "<!-- end source only -->", markers
# included, with the one empty line that follows the end marker (building
# from the source, the developers' loop and scripts, the map of the
# folders: nothing a package's user has), and keeping the lines of every
# block from a line "<!-- installed only" to a line "installed only -->"
# without those two (what only the installed text says, such as where the
# other packages' documentation is: a comment, unseen, in the source's);
# with CRLF, every line ends in carriage return and line feed (the zips).
# A begin marker without its end stops configure: the installed text would
# be wrong.
#
#   brellum_user_readme(OUTPUT)
#
# writes the Debian package's README from the top-level README.md that way,
# its picture linked from beside the file, where it is installed
# ("](doc/elcentro_noise.png)" becomes "](elcentro_noise.png)"); a picture
# link that is not found stops configure.

# The text of INPUT without its source-only blocks, with its installed-only
# ones, in variable RESULT.
function(brellum_user_part input result)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} rest)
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
      message(FATAL_ERROR "${input}: a \"<!-- source only -->\" block has no end marker")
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

  # The installed-only blocks, their markers dropped.
  set(rest "${kept}")
  set(kept "")
  set(begin_marker "<!-- installed only\n")
  set(end_marker "installed only -->\n")
  string(LENGTH "${begin_marker}" begin_length)
  string(LENGTH "${end_marker}" end_length)
  string(FIND "${rest}" "${begin_marker}" begin)
  while(NOT begin EQUAL -1)
    string(SUBSTRING "${rest}" 0 ${begin} before)
    string(APPEND kept "${before}")
    math(EXPR begin "${begin} + ${begin_length}")
    string(SUBSTRING "${rest}" ${begin} -1 rest)
    string(FIND "${rest}" "${end_marker}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${input}: a \"<!-- installed only\" block has no end marker")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} inside)
    string(APPEND kept "${inside}")
    math(EXPR end "${end} + ${end_length}")
    string(SUBSTRING "${rest}" ${end} -1 rest)
    string(FIND "${rest}" "${begin_marker}" begin)
  endwhile()
  string(APPEND kept "${rest}")
  set(${result} "${kept}" PARENT_SCOPE)
endfunction()

# Writes TEXT to OUTPUT, with CR LF line ends when the third argument is
# CRLF, through a scratch file so that an unchanged text leaves the output's
# time stamp alone.
function(brellum_write_user_text text output)
  if(ARGV2 STREQUAL "CRLF")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE ${output}.new "${text}")
  configure_file(${output}.new ${output} COPYONLY)
  file(REMOVE ${output}.new)
endfunction()

function(brellum_user_text input output)
  brellum_user_part(${input} kept)
  brellum_write_user_text("${kept}" ${output} ${ARGV2})
endfunction()

function(brellum_user_readme output)
  brellum_user_part(${PROJECT_SOURCE_DIR}/README.md kept)
  string(FIND "${kept}" "](doc/elcentro_noise.png)" picture)
  if(picture EQUAL -1)
    message(FATAL_ERROR "README.md: the picture link ](doc/elcentro_noise.png) is not there")
  endif()
  string(REPLACE "](doc/elcentro_noise.png)" "](elcentro_noise.png)" kept "${kept}")
  brellum_write_user_text("${kept}" ${output})
endfunction()
