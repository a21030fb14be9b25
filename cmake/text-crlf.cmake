# SPDX-License-Identifier: MIT
# Writes a text file with CR LF line ends, for the Windows zips; nothing in
# it is substituted:
#   cmake -DIN=README.md -DOUT=README.txt -P cmake/text-crlf.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
