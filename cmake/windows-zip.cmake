# Run by CPack after the Windows archive is made (cmake/windows-package.cmake):
# the archive written again so that two builds of one source give the same
# bytes (cmake/reproducible-zip.py).
find_program(ZELK_PYTHON3 python3)
if(NOT ZELK_PYTHON3)
  message(FATAL_ERROR "python3 not found: the Windows archive cannot be made reproducible")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${ZELK_PYTHON3} ${CPACK_ZELK_SOURCE_DIR}/cmake/reproducible-zip.py ${package}
      ${CPACK_ZELK_SOURCE_DIR}/packaging/changelog
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "making ${package} reproducible failed")
  endif()
endforeach()
