# CMake toolchain for the WebAssembly module of the page: clang 14's wasm32-wasi
# target with Debian's wasi-libc (headers and libraries under /usr) and the
# libc++ built for it (libc++-14-dev-wasm32, libclang-rt-14-dev-wasm32).
#
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=web/wasi-toolchain.cmake
#
# The result, zelk.wasm, is a WASI command: the page (web/worker.js) runs it
# with an argument list, an in-memory file system and its own standard streams.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(ZELK_WASM ON)

find_program(ZELK_WASI_CXX NAMES clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${ZELK_WASI_CXX})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .wasm)

# This target's C++ library is built without exceptions; the program throws
# none and catches none, and what the library would throw (a string too long
# for memory) ends the run as an abort instead.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")

# The program's stack: 1 MiB, nearer what a native process gets than
# wasm-ld's default of 64 KiB. The debug sections of the libraries are left
# out of the module (they would make it four times as large).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,stack-size=1048576 -Wl,--strip-debug")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
