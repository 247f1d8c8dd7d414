# The Windows release archive: `cpack -G ZIP` in the build folder of
# zelk.exe (cmake/mingw-w64-x86_64.cmake) writes zelk-VERSION-windows-x86_64.zip,
# one folder holding
#   zelk.exe          the program, linked statically
#   zelk.dat          its message catalog, beside it, where it looks
#   README.txt        windows/README.txt, the README for Windows, with CR LF
#   LICENSE.txt       the licence, with CR LF
#   zelk-manual.txt   the manual page as it reads on Windows, set as ASCII
#                     text of at most 79 columns, with CR LF
# The same sources give the same archive, byte for byte.

set(ZELK_WINDOWS_TEXTS windows/README.txt:README.txt LICENSE:LICENSE.txt)
find_program(ZELK_GROFF groff)
if(ZELK_GROFF)
  list(APPEND ZELK_WINDOWS_TEXTS zelk.1:zelk-manual.txt)
else()
  message(WARNING "groff (Debian package groff-base) not found: the Windows archive will lack the manual")
endif()
foreach(text ${ZELK_WINDOWS_TEXTS})
  string(REPLACE ":" ";" text ${text})
  list(GET text 0 source)
  list(GET text 1 target)
  set(groff)
  if(source STREQUAL "zelk.1")
    set(groff -DGROFF=${ZELK_GROFF})
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/${target}
    COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${source} -DOUT=${CMAKE_BINARY_DIR}/package/${target} ${groff}
      -DVERSION=${PROJECT_VERSION}
      -P ${CMAKE_SOURCE_DIR}/cmake/windows-text.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${CMAKE_SOURCE_DIR}/cmake/windows-text.cmake)
  list(APPEND ZELK_WINDOWS_TEXT_FILES ${CMAKE_BINARY_DIR}/package/${target})
endforeach()
add_custom_target(zelk_windows_texts ALL DEPENDS ${ZELK_WINDOWS_TEXT_FILES})

install(TARGETS zelk RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/zelk.dat ${ZELK_WINDOWS_TEXT_FILES} DESTINATION .)

set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_NAME "zelk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "zelk-${PROJECT_VERSION}-windows-x86_64")
# zelk.exe is linked without its symbols (CMakeLists.txt): the strip that
# CPack would run stamps the time of packing into the program. The archive
# itself is written again with fixed dates and order.
set(CPACK_STRIP_FILES OFF)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/windows-zip.cmake)
set(CPACK_ZELK_SOURCE_DIR ${CMAKE_SOURCE_DIR})  # for windows-zip.cmake
include(CPack)

if(ZELK_TESTS)
  add_test(NAME windows.package
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/package_test.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR}
      ${CMAKE_SOURCE_DIR})
  set_tests_properties(windows.package PROPERTIES TIMEOUT 120 ${ZELK_TEST_PROPERTIES})
endif()
