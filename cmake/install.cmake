# Installation, the Debian packages and their tests.
#
# Layout under the prefix, by Debian package (component):
#   zelk (program)
#     lib/zelk/zelk                the program
#     lib/zelk/zelk.dat            its message catalog, beside it
#     bin/zelk -> ../lib/zelk/zelk
#     share/man/man1/zelk.1        the manual
#     share/doc/zelk/              copyright (Debian's machine-readable form), changelog
#   libzelk1 (library)
#     lib/<multiarch>/libzelk.so.1 the shared library (and libzelk.so.1.1.0)
#     share/doc/libzelk1/          copyright, changelog
#   libzelk-dev (development)
#     include/zelk/zelk.h, zelk_c.h, zelk_version.h   the headers (C++, C, version)
#     lib/<multiarch>/libzelk.so   the link to build against the shared library
#     lib/<multiarch>/libzelk.a    the static library
#     lib/<multiarch>/cmake/zelk/  its CMake package: find_package(zelk), then
#                                  target_link_libraries(app zelk::zelk) (shared)
#                                  or zelk::zelk_static; zelk_CATALOG names the catalog
#     lib/<multiarch>/pkgconfig/zelk.pc   pkg-config: --cflags --libs zelk,
#                                  --static for libzelk.a, --variable=catalog zelk
#                                  (zelk-shared.pc beside it: the shared library, for zelk.pc)
#     share/man/man3/zelk.3        the library's manual
#     share/doc/libzelk-dev/examples/convert.c   a whole program in C
#     share/doc/libzelk-dev/       copyright, changelog
#
# zelk looks for zelk.dat in the directory of argument 0; started by a bare
# name (through PATH), it takes the directory of its own executable with links
# resolved, so the link in bin/ leads it to lib/zelk/.

set(ZELK_INSTALL_PKGDIR "lib/zelk" CACHE STRING
  "Directory, relative to the prefix, of the program and its catalog")

install(TARGETS zelk RUNTIME DESTINATION ${ZELK_INSTALL_PKGDIR} COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/zelk.dat DESTINATION ${ZELK_INSTALL_PKGDIR} COMPONENT program)
install(FILES ${CMAKE_SOURCE_DIR}/zelk.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

if(ZELK_INSTALLED_LIBRARIES)
  install(TARGETS zelk_shared EXPORT zelkTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
  install(TARGETS zelk_static EXPORT zelkTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${CMAKE_SOURCE_DIR}/include/zelk/zelk.h ${CMAKE_SOURCE_DIR}/include/zelk/zelk_c.h
    ${CMAKE_BINARY_DIR}/include/zelk/zelk_version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelk COMPONENT development)
  # The library's manual page, zelk(3), and the whole program it points to.
  install(FILES ${CMAKE_SOURCE_DIR}/zelk.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/library/convert.c
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libzelk-dev/examples COMPONENT development)
  set(ZELK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelk)
  install(EXPORT zelkTargets NAMESPACE zelk:: DESTINATION ${ZELK_INSTALL_CMAKEDIR} COMPONENT development)
  include(CMakePackageConfigHelpers)
  # The installed catalog, for the package's zelk_CATALOG and pkg-config's
  # catalog variable.
  set(ZELK_CATALOG_PATH ${ZELK_INSTALL_PKGDIR}/zelk.dat)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/zelkConfig.cmake.in ${CMAKE_BINARY_DIR}/zelkConfig.cmake
    INSTALL_DESTINATION ${ZELK_INSTALL_CMAKEDIR} PATH_VARS ZELK_CATALOG_PATH)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/zelkConfigVersion.cmake COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/zelkConfig.cmake ${CMAKE_BINARY_DIR}/zelkConfigVersion.cmake
    DESTINATION ${ZELK_INSTALL_CMAKEDIR} COMPONENT development)
  # zelk.pc and zelk-shared.pc, written when they are installed, with the
  # prefix they are installed under (/usr in the Debian package): their
  # paths as pkg-config prints them, with nothing to resolve.
  # (pkg-config --define-variable=prefix=DIR reads a tree moved elsewhere.)
  list(TRANSFORM ZELK_CXX_RUNTIME PREPEND -l OUTPUT_VARIABLE ZELK_PC_CXX_RUNTIME)
  list(JOIN ZELK_PC_CXX_RUNTIME " " ZELK_PC_CXX_RUNTIME)
  install(CODE "
    set(ZELK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(ZELK_INSTALL_PKGDIR \"${ZELK_INSTALL_PKGDIR}\")
    set(ZELK_PC_CXX_RUNTIME \"${ZELK_PC_CXX_RUNTIME}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    foreach(name zelk zelk-shared)
      set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/\${name}.pc\")
      message(STATUS \"Installing: \${pc}\")
      configure_file(\"${CMAKE_SOURCE_DIR}/cmake/\${name}.pc.in\" \"\${pc}\" @ONLY)
    endforeach()
    " COMPONENT development)
endif()

# The copyright file, made from LICENSE: its copyright line and its text,
# the text indented by one space and its empty lines written as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE ZELK_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" ZELK_COPYRIGHT_LINE "${ZELK_LICENSE}")
set(ZELK_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${ZELK_LICENSE}" "Permission is hereby granted" ZELK_LICENSE_START)
if(ZELK_COPYRIGHT STREQUAL "" OR ZELK_LICENSE_START LESS 0)
  message(FATAL_ERROR "LICENSE: no copyright line or no licence text")
endif()
string(SUBSTRING "${ZELK_LICENSE}" ${ZELK_LICENSE_START} -1 ZELK_LICENSE_TEXT)
string(STRIP "${ZELK_LICENSE_TEXT}" ZELK_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" ZELK_LICENSE_TEXT "${ZELK_LICENSE_TEXT}")
string(REPLACE "\n" "\n " ZELK_LICENSE_TEXT "${ZELK_LICENSE_TEXT}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zelk

Files: *
Copyright: ${ZELK_COPYRIGHT}
License: Expat
 ${ZELK_LICENSE_TEXT}
")
# Each package has its own copy, in its own folder of share/doc.
set(ZELK_DOC_PACKAGES program zelk)
if(ZELK_INSTALLED_LIBRARIES)
  list(APPEND ZELK_DOC_PACKAGES library libzelk1 development libzelk-dev)
endif()
while(ZELK_DOC_PACKAGES)
  list(POP_FRONT ZELK_DOC_PACKAGES component package)
  install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_SOURCE_DIR}/packaging/changelog
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

# What lintian reports of the program's package that is meant, each with
# its reason, so that lintian -I reports nothing else:
# - the program is static on purpose (CMakeLists.txt), which lintian
#   otherwise reports as an error; as a static PIE (an ELF object of type
#   DYN without an interpreter) it takes it for a shared library without
#   the C library among its needs;
# - the manual quotes the score's command RESET-ALL-CONTROLERS, spelled so
#   by the sequencing system whose compiler reads the score.
set(ZELK_OVERRIDES ${CMAKE_BINARY_DIR}/lintian-overrides/zelk)
set(ZELK_OVERRIDE_TEXT "")
if(ZELK_LINKED_STATIC AND ZELK_CAN_LINK_STATIC_PIE)
  string(APPEND ZELK_OVERRIDE_TEXT "# Linked statically on purpose, as a position-independent executable
"
    "# (static-pie), which lintian takes for a shared library.
"
    "zelk: shared-library-lacks-prerequisites [usr/${ZELK_INSTALL_PKGDIR}/zelk]
")
elseif(ZELK_LINKED_STATIC)
  string(APPEND ZELK_OVERRIDE_TEXT "# Linked statically on purpose.
"
    "zelk: statically-linked-binary [usr/${ZELK_INSTALL_PKGDIR}/zelk]
")
endif()
string(APPEND ZELK_OVERRIDE_TEXT "# The score's command RESET-ALL-CONTROLERS is spelled so by the system
"
  "# that reads the score; the manual quotes it as the program writes it.
"
  "zelk: typo-in-manual-page CONTROLERS CONTROLLERS [usr/share/man/man1/zelk.1.gz:*]
")
file(WRITE ${ZELK_OVERRIDES} "${ZELK_OVERRIDE_TEXT}")
install(FILES ${ZELK_OVERRIDES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT program)

# The link in bin/ is made in the build tree and installed as a link; it is
# relative, so the installed tree can be moved or unpacked anywhere.
file(RELATIVE_PATH ZELK_LINK_TARGET
  /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${ZELK_INSTALL_PKGDIR}/zelk)
set(ZELK_LINK_DIR ${CMAKE_BINARY_DIR}/install-link)
file(MAKE_DIRECTORY ${ZELK_LINK_DIR})
file(CREATE_LINK ${ZELK_LINK_TARGET} ${ZELK_LINK_DIR}/zelk SYMBOLIC)
install(FILES ${ZELK_LINK_DIR}/zelk DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# The Debian packages: `cpack -G DEB` in the build directory makes the
# three of them, split as Debian splits a library.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zelk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "zelk")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION "sound")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "convert Standard MIDI Files into TARNE MML scores
zelk reads a Standard MIDI File (format 0, 1 or 2) and writes a plain-text
score in the music macro language of the TARNE sequencing system. Notes,
rests and bar lines become MML; controllers, meta events and system-exclusive
messages become TARNE commands or raw byte lists.")
if(ZELK_INSTALLED_LIBRARIES)
  list(APPEND CPACK_COMPONENTS_ALL library development)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "libzelk${PROJECT_VERSION_MAJOR}")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")
  set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "Standard MIDI File to TARNE MML conversion (shared library)
libzelk converts a Standard MIDI File in memory into the plain-text MML
score of the TARNE sequencing system, byte for byte as the zelk program
does, from C++ or from C. This package holds the shared library.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libzelk-dev")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libzelk${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
  # The catalog (zelk_CATALOG) comes with the program.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "zelk (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Standard MIDI File to TARNE MML conversion (development files)
libzelk converts a Standard MIDI File in memory into the plain-text MML
score of the TARNE sequencing system, byte for byte as the zelk program
does, from C++ or from C. This package holds the headers, the static
library, the CMake package and the pkg-config file.")
  # The shared library's shlibs file (only libzelk1 holds a shared object),
  # and the trigger that has ldconfig run once for all packages installed.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # (cmake/deb-library-control.cmake takes out the scripts CPack adds, and
  # adds the symbols file, packaging/libzelk1.symbols, checked.)
  file(WRITE ${CMAKE_BINARY_DIR}/debian-library/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-library/triggers)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb-library-control.cmake)
  set(CPACK_ZELK_SOURCE_DIR ${CMAKE_SOURCE_DIR})
endif()
# Each package's description begins with its summary line, so no summary of
# CPACK_PACKAGE_DESCRIPTION_SUMMARY is put before it.
# A placeholder in the reserved .invalid domain: whoever builds a package to
# hand out names themselves, -DZELK_PACKAGE_CONTACT="Name <address>". (An
# older build tree may hold the earlier default, whose host was no domain.)
if(ZELK_PACKAGE_CONTACT STREQUAL "zelk developers <zelk@invalid>")
  unset(ZELK_PACKAGE_CONTACT CACHE)
endif()
set(ZELK_PACKAGE_CONTACT "The zelk developers <maintainers@zelk.invalid>" CACHE STRING
  "Maintainer named in the Debian package, as Name <address>")
set(CPACK_PACKAGE_CONTACT ${ZELK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Depends: from the libraries the program links, when dpkg-shlibdeps is there.
find_program(ZELK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZELK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
endif()
# `make package_source`: the sources only, without version control and
# build trees.
set(CPACK_SOURCE_GENERATOR "TGZ")
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" ZELK_SOURCE_PATTERN "${CMAKE_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${ZELK_SOURCE_PATTERN}/\\.git/" "^${ZELK_SOURCE_PATTERN}/build[^/]*/"
  "^${ZELK_SOURCE_PATTERN}/out/" "\\.zlk$")
# Debian keeps manual pages and changelogs compressed, and static libraries
# without debug information.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb-staging.cmake)
# Every value is written into CPackConfig.cmake as it is here (the
# patterns above hold backslashes), not read again as CMake code.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

if(ZELK_TESTS)
  set(ZELK_INSTALL_TESTS ${CMAKE_SOURCE_DIR}/tests/install)
  add_test(NAME install.through_path
    COMMAND sh ${ZELK_INSTALL_TESTS}/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  # A program of its own built against the installed library; in a
  # sanitizer build it links the sanitizers' runtimes as the library does.
  set(ZELK_APP_FLAGS "")
  if(ZELK_SANITIZE)
    set(ZELK_APP_FLAGS "-fsanitize=address,undefined")
  endif()
  add_test(NAME install.debian_package
    COMMAND sh ${ZELK_INSTALL_TESTS}/package_test.sh ${CMAKE_CPACK_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
      "${ZELK_APP_FLAGS}")
  add_test(NAME install.manual
    COMMAND sh ${ZELK_INSTALL_TESTS}/manual_test.sh ${CMAKE_SOURCE_DIR})
  add_test(NAME install.library
    COMMAND sh ${ZELK_INSTALL_TESTS}/library_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
      ${CMAKE_CXX_COMPILER} "${ZELK_APP_FLAGS}")
  set_tests_properties(install.through_path install.debian_package install.manual install.library
    PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 ${ZELK_TEST_PROPERTIES})
endif()
