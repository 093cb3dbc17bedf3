# Cross build for Windows x64 with Debian's mingw-w64 (POSIX thread model), tested under Wine:
#   cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_fpdscan_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_fpdscan_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_fpdscan_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_fpdscan_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_fpdscan_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost's header-only parts are the host's: a directory of this build's own holds nothing
# but a link to /usr/include/boost, so no other host header can reach the cross compiler.
# CMAKE_BINARY_DIR is not set yet when CMake first reads this file during its compiler
# checks; the link is made once the project is configured (see the top-level CMakeLists).
set(FPDSCAN_HOST_BOOST_DIR /usr/include/boost CACHE PATH "Boost headers used header-only")

# Every program and DLL carries its own copy of libgcc, libstdc++ and winpthread, so none
# needs a MinGW runtime DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Google Benchmark has no Windows build here; the Windows measurements are a test program.
set(FPDSCAN_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks")
