#!/bin/sh
# Consumer test of the installed package. Installs BUILD_DIR into a temporary prefix, checks
# the installed tree, builds examples/host_example.cpp against it twice (through the CMake
# package and through pkg-config), and runs both builds and the installed fpdscan against the
# installed fpdsim inside a network namespace of its own (scripts/in-netns.sh), where they
# must find the simulated detectors through the installed library.
# Usage: scripts/install-test.sh BUILD_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (no network namespace can be made here).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--run" ]; then
  # Inside the namespace: $2 is the work directory, $3 the prefix, $4 the library directory.
  work=$2 prefix=$3 libdir=$4
  if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] ||
     [ "$(readlink /proc/self/ns/net)" = "$FPDSCAN_OUTER_NETNS" ]; then
    echo "FAIL: --run belongs inside scripts/in-netns.sh; refusing to scan here" >&2
    exit 1
  fi
  sim_pid=""
  trap '[ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; } || true' EXIT
  "$prefix/bin/fpdsim" --quiet --duration 30 --ready-file "$work/sim.ready" \
    --detector addr=127.0.0.2,gen=4,variant=serial19,product=111,serial=INSTALL4LONG0000019 \
    --detector addr=127.0.0.3,gen=5,variant=config512,layout=long,product=146,serial=INSTALL5CONF1,config=7 &
  sim_pid=$!
  i=0
  while [ ! -s "$work/sim.ready" ]; do
    i=$((i + 1))
    [ "$i" -le 200 ] || { echo "FAIL: fpdsim did not get ready" >&2; exit 1; }
    kill -0 "$sim_pid" 2>/dev/null || { echo "FAIL: fpdsim ended before it got ready" >&2; exit 1; }
    sleep 0.05
  done
  status=0
  for program in "$work/cmake-build/host_example" "$work/pkgconfig-build/host_example"; do
    echo "\$ $program 127.0.0.1 1.5"
    rc=0
    "$program" 127.0.0.1 1.5 >"$work/out.txt" 2>&1 || rc=$?
    [ "$rc" -eq 0 ] || { echo "FAIL: $program exited with status $rc" >&2; status=1; }
    cat "$work/out.txt"
    for want in "found INSTALL4LONG0000019 product 111 at 127.0.0.2" \
                "found INSTALL5CONF1 product 146 at 127.0.0.3"; do
      grep -qxF "$want" "$work/out.txt" || { echo "FAIL: no line '$want'" >&2; status=1; }
    done
  done
  echo "\$ $prefix/bin/fpdscan --from 127.0.0.1 --json --timeout 1"
  "$prefix/bin/fpdscan" --from 127.0.0.1 --json --timeout 1 >"$work/out.txt" 2>&1 ||
    { echo "FAIL: the installed fpdscan found nothing" >&2; status=1; }
  cat "$work/out.txt"
  for want in INSTALL4LONG0000019 INSTALL5CONF1; do
    grep -qF "\"serial\":\"$want\"" "$work/out.txt" ||
      { echo "FAIL: the installed fpdscan did not report $want" >&2; status=1; }
  done
  exit "$status"
fi

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
for tool in cmake make pkg-config c++ ldd objdump; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
build=$(cd "$1" && pwd)
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "FAIL: $build is not a configured build directory" >&2; exit 1; }
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
sanitize=$(cache_value FPDSCAN_SANITIZE)
# A sanitizer build's library needs the same sanitizer in the program that loads it.
case $sanitize in
  "") san_flags="" ;;
  address) san_flags="-fsanitize=address,undefined -fno-sanitize-recover=all" ;;
  thread) san_flags="-fsanitize=thread" ;;
  *) echo "FAIL: unknown FPDSCAN_SANITIZE '$sanitize' in $cache" >&2; exit 1 ;;
esac

[ -z "$san_flags" ] || echo "the build uses $sanitize sanitizing: the examples are built with $san_flags"
work=$(mktemp -d "${TMPDIR:-/tmp}/fpdscan-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP PIPE
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }
run_logged() {  # log name, command...
  log="$work/$1.log"
  shift
  rc=0
  "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$log" >&2; fail "$* (status $rc)"; }
}

echo "installing $build into $prefix"
run_logged install cmake --install "$build" --prefix "$prefix"

# The installed tree: the library with its two links, the header, both package descriptions,
# the programs, and nothing of the internal static libraries.
lib="$prefix/$libdir"
[ -f "$lib/libfpdscan.so.1.0.0" ] && [ ! -L "$lib/libfpdscan.so.1.0.0" ] ||
  fail "no library file $lib/libfpdscan.so.1.0.0"
[ "$(readlink "$lib/libfpdscan.so.1")" = libfpdscan.so.1.0.0 ] ||
  fail "$lib/libfpdscan.so.1 is not a link to libfpdscan.so.1.0.0"
[ "$(readlink "$lib/libfpdscan.so")" = libfpdscan.so.1 ] ||
  fail "$lib/libfpdscan.so is not a link to libfpdscan.so.1"
soname=$(objdump -p "$lib/libfpdscan.so.1.0.0" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libfpdscan.so.1 ] || fail "SONAME is '$soname', not libfpdscan.so.1"
"$root/scripts/check-exports.sh" "$lib/libfpdscan.so.1.0.0" >/dev/null
for f in include/fpdscan/fpdscan.h "$libdir/cmake/fpdscan/fpdscanConfig.cmake" \
    "$libdir/cmake/fpdscan/fpdscanConfigVersion.cmake" "$libdir/cmake/fpdscan/fpdscanTargets.cmake" \
    "$libdir/pkgconfig/fpdscan.pc" bin/fpdscan bin/fpdsim; do
  [ -f "$prefix/$f" ] || fail "$prefix/$f was not installed"
done
# The manual pages of the programs and the Wireshark dissector; an empty cache entry means the
# GNU default.
mandir=$(cache_value CMAKE_INSTALL_MANDIR)
datadir=$(cache_value CMAKE_INSTALL_DATADIR)
for f in "${mandir:-share/man}/man1/fpdsim.1" "${datadir:-share}/fpdscan/wireshark/fpdscan.lua"; do
  [ -f "$prefix/$f" ] || fail "$prefix/$f was not installed"
done
stray=$(find "$prefix" -name '*.a' -o -name '*internal*' -o -name '*fpdsim_core*' -o -name '*cli_core*')
[ -z "$stray" ] || fail "internal pieces were installed: $stray"
imported=$(grep -ho 'add_library([^ ]*' "$lib"/cmake/fpdscan/fpdscanTargets.cmake | sort -u | tr '\n' ' ')
[ "$imported" = "add_library(fpdscan::fpdscan " ] || fail "the package exports: $imported"

echo "building the example through find_package(fpdscan CONFIG)"
generator=""
command -v ninja >/dev/null 2>&1 && generator="-GNinja"
run_logged cmake-configure cmake -S "$root/examples" -B "$work/cmake-build" $generator \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="-Werror $san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags"
found_dir=$(sed -n 's/^fpdscan_DIR:[A-Z]*=//p' "$work/cmake-build/CMakeCache.txt")
[ "$found_dir" = "$lib/cmake/fpdscan" ] || fail "find_package used '$found_dir', not $lib/cmake/fpdscan"
run_logged cmake-build cmake --build "$work/cmake-build"

echo "building the example through pkg-config"
mkdir "$work/pkgconfig-build"
pc_dir=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --variable=pcfiledir fpdscan)
[ "$pc_dir" = "$lib/pkgconfig" ] || fail "pkg-config used '$pc_dir', not $lib/pkgconfig"
run_logged make env PKG_CONFIG_PATH="$lib/pkgconfig" make -C "$root/examples" \
  OUT="$work/pkgconfig-build" CXXFLAGS="-O2 -Werror $san_flags" LDFLAGS="$san_flags"

# Each program must load the installed library, not the one in the build tree.
for program in "$work/cmake-build/host_example" "$work/pkgconfig-build/host_example" \
    "$prefix/bin/fpdscan"; do
  loaded=$(env -u LD_LIBRARY_PATH ldd "$program" |
    awk '$1 == "libfpdscan.so.1" {print ($3 == "not" ? "nowhere (not found)" : $3)}')
  [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$lib/libfpdscan.so.1")" ] ||
    fail "$program loads libfpdscan.so.1 from '$loaded', not from $lib"
done

echo "running the examples against fpdsim in a network namespace of their own"
set +e
env -u LD_LIBRARY_PATH "$root/scripts/in-netns.sh" "$0" --run "$work" "$prefix" "$libdir"
status=$?
set -e
[ "$status" -eq 0 ] && echo "install test passed"
exit "$status"
