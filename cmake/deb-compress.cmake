# Run by CPack after the staging install: a Debian package keeps its manual
# pages and its changelog compressed with gzip -9n (no name or time stamp in
# the header, so the same file always gives the same bytes), the changelog of
# a native package as changelog.gz.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(ZELK_GZIP gzip)
if(NOT ZELK_GZIP)
  message(WARNING "gzip not found: the manual pages and the changelog stay uncompressed")
  return()
endif()
# (Each package, one per component, is staged in a folder of its own.)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(pages ${staged})
list(FILTER pages INCLUDE REGEX "/share/man/man[^/]*/[^/]*\\.[1-9]$")
set(changelogs ${staged})
list(FILTER changelogs INCLUDE REGEX "/share/doc/[^/]*/changelog$")
foreach(file IN LISTS pages changelogs)
  execute_process(COMMAND ${ZELK_GZIP} -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endforeach()
