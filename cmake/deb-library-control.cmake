# Run by CPack after the packages are built, on the shared library's
# package, as Debian's tools make one:
# - ldconfig is run by its trigger (activate-noawait ldconfig), so the
#   postinst and postrm that CPack writes to call ldconfig themselves are
#   taken out again;
# - its symbols file (DEBIAN/symbols) is packaging/libzelk1.symbols, checked
#   by dpkg-gensymbols against the library in the package: a name added or
#   gone that the file does not list fails the build (-c4), so the file
#   always says which release added each name.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(ZELK_DPKG_DEB dpkg-deb)
if(NOT ZELK_DPKG_DEB)
  message(WARNING "dpkg-deb not found: the library's package keeps CPack's ldconfig scripts and has no symbols file")
  return()
endif()
find_program(ZELK_DPKG_GENSYMBOLS dpkg-gensymbols)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  if(NOT name MATCHES "^(libzelk[0-9]+)_")
    continue()
  endif()
  set(binary_package ${CMAKE_MATCH_1})
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/repack-${name})
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${ZELK_DPKG_DEB} -R ${package} ${tree} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${package} failed")
  endif()
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  set(symbols ${CPACK_ZELK_SOURCE_DIR}/packaging/${binary_package}.symbols)
  file(GLOB libraries ${tree}/usr/lib/*/libzelk.so.*.*)
  if(ZELK_DPKG_GENSYMBOLS)
    # (Run where there is no debian/ folder for it to read.)
    execute_process(COMMAND ${ZELK_DPKG_GENSYMBOLS} -p${binary_package} -v${CPACK_PACKAGE_VERSION} -c4 -q
        -I${symbols} -O${tree}/DEBIAN/symbols -e${libraries}
      WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the symbols of ${libraries} are not those of packaging/${binary_package}.symbols:\n${out}")
    endif()
  else()
    message(WARNING "dpkg-gensymbols not found: the symbols file is taken unchecked")
    configure_file(${symbols} ${tree}/DEBIAN/symbols COPYONLY)
  endif()
  file(CHMOD ${tree}/DEBIAN/symbols PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND ${ZELK_DPKG_DEB} --root-owner-group -Zxz -b ${tree} ${package}
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${package} failed")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
