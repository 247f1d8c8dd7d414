# CMake toolchain for the Windows program, zelk.exe, cross-built on Debian
# with mingw-w64 (g++-mingw-w64-x86-64-posix: GCC 12 with the posix threading
# model, whose C++ library has std::thread) and run under wine:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Tests and the comparisons run the programs through wine, the emulator
# CMake puts before every cross-built command it runs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELK_MINGW_PREFIX x86_64-w64-mingw32)

find_program(ZELK_MINGW_CXX NAMES ${ZELK_MINGW_PREFIX}-g++-posix REQUIRED)
# (C only for GoogleTest's project, which the tests build from its sources.)
find_program(ZELK_MINGW_CC NAMES ${ZELK_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(ZELK_MINGW_WINDRES NAMES ${ZELK_MINGW_PREFIX}-windres REQUIRED)
set(CMAKE_CXX_COMPILER ${ZELK_MINGW_CXX})
set(CMAKE_C_COMPILER ${ZELK_MINGW_CC})
set(CMAKE_RC_COMPILER ${ZELK_MINGW_WINDRES})
set(CMAKE_FIND_ROOT_PATH /usr/${ZELK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ZELK_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELK_WINE})

# No link timestamp in the PE header: two builds of the same sources give
# the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
