# Run by CPack after the staging install: a Debian package keeps its manual
# pages compressed with gzip -9n (no name or time stamp in the header, so the
# same page always gives the same bytes).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(ZELK_GZIP gzip)
if(NOT ZELK_GZIP)
  message(WARNING "gzip not found: the manual pages stay uncompressed")
  return()
endif()
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND ${ZELK_GZIP} -9nf ${page} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
