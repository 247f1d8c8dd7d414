# cmake -DIN=FILE -DOUT=FILE [-DGROFF=groff] -P cmake/windows-text.cmake
# A text file for the Windows archive, its lines ending in CR LF. With GROFF,
# IN is a manual page, set as plain text (no bold or underlining by
# overstriking, no terminal escapes).
if(GROFF)
  execute_process(COMMAND ${GROFF} -t -man -Tutf8 -P-cbou ${IN}
    OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff on ${IN}: ${status} ${errors}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
