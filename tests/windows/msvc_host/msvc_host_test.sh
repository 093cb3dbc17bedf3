#!/bin/sh
# Builds the host of msvc_host.cpp under the Microsoft C++ ABI (clang for
# x86_64-pc-windows-msvc, lld-link, KERNEL32's import library made by llvm-dlltool from
# kernel32.def; no Microsoft header, library or runtime) and runs it under Wine beside two
# simulated detectors in a neighbouring namespace (with-neighbour-fpdsim.sh).
# Usage: msvc_host_test.sh WORK INCLUDES FPDSCAN_LIB|- FPDSIM WINE_RUN_COMMAND...
#   INCLUDES: an installed include/, or the source tree's and the build's (which holds the
#   generated fpdscan/fpdscan_version.h) joined by ":".
#   FPDSCAN_LIB: link against this import library; "-": load fpdscan.dll at run time.
#   The tools come from FPDSCAN_CLANGXX, FPDSCAN_LLD_LINK and FPDSCAN_LLVM_DLLTOOL.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$1 include=$2 lib=$3 fpdsim=$4
shift 4
need() {
  case $2 in
    */*) [ -x "$2" ] && return 0 ;;
  esac
  echo "FAIL: $1 is missing (Debian package $3)" >&2
  exit 1
}
need clang++ "${FPDSCAN_CLANGXX:-}" clang
need lld-link "${FPDSCAN_LLD_LINK:-}" lld
need llvm-dlltool "${FPDSCAN_LLVM_DLLTOOL:-}" llvm
[ -f "${include%%:*}/fpdscan/fpdscan.h" ] ||
  { echo "FAIL: no ${include%%:*}/fpdscan/fpdscan.h" >&2; exit 1; }
includes=$(printf '%s\n' "$include" | tr ':' '\n' | sed 's/^/-I/' | tr '\n' ' ')

rm -rf "$work"
mkdir -p "$work"
"$FPDSCAN_LLVM_DLLTOOL" -m i386:x86-64 -d "$here/kernel32.def" -l "$work/kernel32.lib"
set -- "$@" --
linked=""
if [ "$lib" != - ]; then
  [ -f "$lib" ] || { echo "FAIL: no import library $lib" >&2; exit 1; }
  linked="-DFPDSCAN_HOST_LINKED -DUSING_FPDSCAN"
fi
# shellcheck disable=SC2086
"$FPDSCAN_CLANGXX" --target=x86_64-pc-windows-msvc -std=c++17 -O1 -ffreestanding -fno-builtin \
  -fno-exceptions -fno-rtti -mno-stack-arg-probe -nostdlibinc -isystem "$here/include" \
  $includes -Wall -Wextra -Werror $linked -c "$here/msvc_host.cpp" -o "$work/msvc_host.obj"
# shellcheck disable=SC2046
"$FPDSCAN_LLD_LINK" /nologo /subsystem:console /entry:HostStart /nodefaultlib \
  /out:"$work/msvc_host.exe" "$work/msvc_host.obj" "$work/kernel32.lib" \
  $([ "$lib" = - ] || printf '%s' "$lib")
echo "built $work/msvc_host.exe ($([ "$lib" = - ] && echo "LoadLibraryA" || echo "linked with $lib"))"

exec "$here/../../../scripts/in-netns.sh" "$here/../with-neighbour-fpdsim.sh" "$@" "$fpdsim" \
  addr=10.77.9.2,gen=4,variant=serial13,product=229,serial=MSVCHOSTGEN41 \
  addr=10.77.9.2,gen=5,variant=config256,product=146,serial=MSVCHOSTGEN52,config=3 \
  -- "$work/msvc_host.exe"
