# cmake -DIN=zelk.dat -DOUT=... -P cmake/windows-catalog.cmake
# The catalog of the Windows program: the shipped one, with the help's line
# on "/" saying that host's rule ("/" begins a switch unless SLASH begins
# with "/"), the help of many files ending in a line on what Windows alone
# does (patterns in the names of --each, a name that ends in a quote, the
# help and version switches in Windows' form; the
# whole message must stay within the catalog's 1023 characters), and every
# line ending in CR LF, as Windows' text files do.
file(READ ${IN} catalog)
set(posix "\"/\" begins a switch too when SLASH is set to a value not beginning \"/\".")
set(windows "\"/\" begins a switch too, unless SLASH is set to a value beginning \"/\".")
string(FIND "${catalog}" "${posix}" at)
if(at LESS 0)
  message(FATAL_ERROR "${IN}: the help's line on \"/\" is not there")
endif()
string(REPLACE "${posix}" "${windows}" catalog "${catalog}")
set(end "0 when every file converted, 1 when any failed, 130 when interrupted.\\n\n")
string(FIND "${catalog}" "${end}" at)
if(at LESS 0)
  message(FATAL_ERROR "${IN}: the help's last line on many files is not there")
endif()
string(REPLACE "${end}" "${end}Names of --each may hold * and ?; a final \" in a name stands for \\.\\n\n/?, /h, /help and /version are -?, -h, --help and --version.\\n\n"
  catalog "${catalog}")
string(REPLACE "\r\n" "\n" catalog "${catalog}")
string(REPLACE "\n" "\r\n" catalog "${catalog}")
file(WRITE ${OUT} "${catalog}")
