#!/bin/sh
# A CMake project on Windows (the mingw-w64 toolchain) consumes an installed fpdscan through
# find_package: configures and builds tests/windows/consumer against PREFIX, then runs it
# under Wine with only PREFIX/bin on the DLL search path, inside a network namespace.
# Usage: sdk_consumer_test.sh PREFIX SOURCE_DIR WORK VERSION WINE_RUN_COMMAND...
set -eu
prefix=$1 source=$2 work=$3 version=$4
shift 4
rm -rf "$work"
cmake -S "$source/tests/windows/consumer" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw-w64-x86_64.cmake" \
  -Dfpdscan_DIR="$prefix/lib/cmake/fpdscan" -Dfpdscan_c_DIR="$prefix/lib/cmake/fpdscan_c" |
  grep 'fpdscan::'
cmake --build "$work"
WINEPATH="Z:$prefix/bin" exec "$source/scripts/in-netns.sh" "$@" "$work/consumer.exe" "$version"
