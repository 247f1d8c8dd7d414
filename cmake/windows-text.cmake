# cmake -DIN=FILE -DOUT=FILE [-DGROFF=groff] [-DVERSION=V] -P cmake/windows-text.cmake
# A text file for the Windows archive, its lines ending in CR LF, with
# @ZELK_VERSION@ replaced by VERSION. With GROFF, IN is the manual page, set
# as it reads on Windows (register W) in plain ASCII, at most 79 columns (no
# bold or underlining by overstriking, no terminal escapes).
if(GROFF)
  execute_process(COMMAND ${GROFF} -t -man -Tascii -P-cbou -rW1 -rLL=78n -rIN=2n -rSN=1n ${IN}
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff on ${IN}: ${status} ${errors}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "@ZELK_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
