# cmake -DIN=zelk.dat -DOUT=... -P cmake/windows-catalog.cmake
# The catalog of the Windows program: the shipped one, with the help's line
# on "/" saying that host's rule ("/" begins a switch unless SLASH begins
# with "/"), and every line ending in CR LF, as Windows' text files do.
file(READ ${IN} catalog)
set(posix "\"/\" begins a switch too when SLASH is set to a value not beginning \"/\".")
set(windows "\"/\" begins a switch too, unless SLASH is set to a value beginning \"/\".")
string(FIND "${catalog}" "${posix}" at)
if(at LESS 0)
  message(FATAL_ERROR "${IN}: the help's line on \"/\" is not there")
endif()
string(REPLACE "${posix}" "${windows}" catalog "${catalog}")
string(REPLACE "\r\n" "\n" catalog "${catalog}")
string(REPLACE "\n" "\r\n" catalog "${catalog}")
file(WRITE ${OUT} "${catalog}")
