#!/bin/sh
# Consumer test of the installed package. Installs BUILD_DIR into a temporary prefix, checks
# the installed tree, builds examples/host_example.cpp against it twice (through the CMake
# package and through pkg-config), and runs both builds and the installed fpdscan against the
# installed fpdsim inside a network namespace of its own (scripts/in-netns.sh), where they
# must find the simulated detectors through the installed library. The C interface is tried
# the same way: its C99 host program built through pkg-config fpdscan-c; and, outside
# sanitizer builds, the Python package installed with pip (no index, no build isolation) into
# a fresh venv must find a detector in a neighbouring namespace, joined by a veth pair, finding the
# library once by FPDSCAN_C_LIBRARY and once by the loader's search.
# Usage: scripts/install-test.sh BUILD_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (no network namespace can be made here).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/test-lib.sh"

# Inside the namespace: the installed Python package scans from 10.77.12.1 for a detector
# that fpdsim plays in a namespace of its own at 10.77.12.2. Arguments: work, prefix, libdir.
python_scan() {
  work=$1 prefix=$2 libdir=$3
  # The detector's namespace, made here; it waits for its end of the veth pair.
  unshare --net sh -c '
    echo $$ >"$1/sim-net.pid"
    i=0
    until ip link show fpdc1 >/dev/null 2>&1; do
      i=$((i + 1)); [ "$i" -le 200 ] || exit 1; sleep 0.05
    done
    ip link set lo up && ip addr add 10.77.12.2/24 dev fpdc1 && ip link set fpdc1 up &&
    exec "$2/bin/fpdsim" --quiet --duration 30 --ready-file "$1/sim-net.ready" \
      --detector addr=10.77.12.2,gen=5,variant=serial13,product=229,serial=PYINSTALL0001' \
    sh "$work" "$prefix" &
  net_pid=$!
  i=0
  until [ -s "$work/sim-net.pid" ]; do
    i=$((i + 1)); [ "$i" -le 200 ] || { echo "FAIL: no detector namespace" >&2; return 1; }
    sleep 0.05
  done
  ip link add fpdc0 type veth peer name fpdc1
  ip link set fpdc1 netns "$(cat "$work/sim-net.pid")"
  ip addr add 10.77.12.1/24 dev fpdc0
  ip link set fpdc0 up
  i=0
  until [ -s "$work/sim-net.ready" ]; do
    i=$((i + 1))
    [ "$i" -le 200 ] && kill -0 "$net_pid" 2>/dev/null ||
      { echo "FAIL: fpdsim in the detector namespace did not get ready" >&2; return 1; }
    sleep 0.05
  done
  check='import fpdscan, sys
devices = fpdscan.scan(from_address="10.77.12.1")
print(devices)
assert any(d.serial == "PYINSTALL0001" and d.address == "10.77.12.2" and d.interface == "fpdc0"
           and d.local_address == "10.77.12.1" for d in devices), devices
assert sys.argv[1] + "/libfpdscan-c" in open("/proc/self/maps").read(), "not the installed one"
assert "site-packages" in fpdscan.__file__, fpdscan.__file__'
  rc=0
  shown="python3 -c 'import fpdscan; print(fpdscan.scan(from_address=\"10.77.12.1\"))'"
  echo "\$ FPDSCAN_C_LIBRARY=$prefix/$libdir/libfpdscan-c.so.1 $shown"
  (cd "$work" && env -u LD_LIBRARY_PATH FPDSCAN_C_LIBRARY="$prefix/$libdir/libfpdscan-c.so.1" \
    "$work/venv/bin/python" -c "$check" "$prefix/$libdir") ||
    { echo "FAIL: the installed package did not scan with FPDSCAN_C_LIBRARY" >&2; rc=1; }
  echo "\$ LD_LIBRARY_PATH=$prefix/$libdir $shown"
  (cd "$work" && env -u FPDSCAN_C_LIBRARY LD_LIBRARY_PATH="$prefix/$libdir" \
    "$work/venv/bin/python" -c "$check" "$prefix/$libdir") ||
    { echo "FAIL: the installed package did not scan through the loader's search" >&2; rc=1; }
  kill "$net_pid" 2>/dev/null || true
  wait "$net_pid" 2>/dev/null || true
  return "$rc"
}

if [ "${1:-}" = "--run" ]; then
  # Inside the namespace: $2 is the work directory, $3 the prefix, $4 the library directory.
  work=$2 prefix=$3 libdir=$4
  refuse_outside_own_netns
  start_fpdsim fpdsim "$prefix/bin/fpdsim" \
    --detector addr=127.0.0.2,gen=4,variant=serial19,product=111,serial=INSTALL4LONG0000019 \
    --detector addr=127.0.0.3,gen=5,variant=config512,layout=long,product=146,serial=INSTALL5CONF1,config=7
  status=0
  # Three seconds of listening: a sanitizer build on a loaded machine can stall for most of
  # a second, and a reply after the listen time is not reported.
  for program in "$work/cmake-build/host_example" "$work/pkgconfig-build/host_example"; do
    echo "\$ $program 127.0.0.1 3"
    rc=0
    "$program" 127.0.0.1 3 >"$work/out.txt" 2>&1 || rc=$?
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
  # The records and the summary (stderr) are valid under the installed schemas.
  python3 "$root/tests/schema/check_json.py" --schema-dir "$prefix/share/fpdscan/schema" \
    --expect record --expect summary <"$work/out.txt" ||
    { echo "FAIL: the installed fpdscan's JSON is not valid under the installed schemas" >&2; status=1; }
  echo "\$ $work/c_host INSTALL4LONG0000019 INSTALL5CONF1"
  LD_LIBRARY_PATH="$prefix/$libdir" "$work/c_host" INSTALL4LONG0000019 INSTALL5CONF1 ||
    { echo "FAIL: the C host did not find both detectors through libfpdscan-c" >&2; status=1; }
  if [ -x "$work/venv/bin/python" ]; then
    python_scan "$work" "$prefix" "$libdir" || status=1
  fi
  exit "$status"
fi

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
for tool in cmake make pkg-config c++ cc ldd objdump; do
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

echo "installing $build into $prefix"
run_logged install cmake --install "$build" --prefix "$prefix"
# fpdsim is a test and lab tool: a plain install leaves it out, its component brings it.
[ ! -e "$prefix/bin/fpdsim" ] || fail "a plain install put fpdsim into $prefix/bin"
run_logged install-sim cmake --install "$build" --prefix "$prefix" --component Simulator

# The installed tree: the library with its two links, the header, both package descriptions,
# the programs, and nothing of the internal static libraries.
lib="$prefix/$libdir"
version=$(cat "$root/VERSION")
[ -f "$lib/libfpdscan.so.$version" ] && [ ! -L "$lib/libfpdscan.so.$version" ] ||
  fail "no library file $lib/libfpdscan.so.$version"
[ "$(readlink "$lib/libfpdscan.so.1")" = libfpdscan.so.$version ] ||
  fail "$lib/libfpdscan.so.1 is not a link to libfpdscan.so.$version"
[ "$(readlink "$lib/libfpdscan.so")" = libfpdscan.so.1 ] ||
  fail "$lib/libfpdscan.so is not a link to libfpdscan.so.1"
soname=$(objdump -p "$lib/libfpdscan.so.$version" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libfpdscan.so.1 ] || fail "SONAME is '$soname', not libfpdscan.so.1"
"$root/scripts/check-exports.sh" "$lib/libfpdscan.so.$version" >/dev/null
[ "$(readlink "$lib/libfpdscan-c.so.1")" = libfpdscan-c.so.$version ] ||
  fail "$lib/libfpdscan-c.so.1 is not a link to libfpdscan-c.so.$version"
soname=$(objdump -p "$lib/libfpdscan-c.so.$version" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libfpdscan-c.so.1 ] || fail "SONAME of libfpdscan-c is '$soname'"
"$root/scripts/check-exports.sh" "$lib/libfpdscan-c.so.$version" fpdscan_create fpdscan_destroy \
  fpdscan_set_network_callback fpdscan_set_usb_callback fpdscan_scan_network fpdscan_scan_usb \
  fpdscan_result_text fpdscan_version fpdscan_list_adapters fpdscan_send_failures \
  fpdscan_model_name fpdscan_place_device >/dev/null
for f in include/fpdscan/fpdscan.h include/fpdscan/fpdscan_version.h "$libdir/cmake/fpdscan/fpdscanConfig.cmake" \
    "$libdir/cmake/fpdscan/fpdscanConfigVersion.cmake" "$libdir/cmake/fpdscan/fpdscanTargets.cmake" \
    "$libdir/pkgconfig/fpdscan.pc" bin/fpdscan bin/fpdsim include/fpdscan/fpdscan_c.h \
    "$libdir/pkgconfig/fpdscan-c.pc" "$libdir/cmake/fpdscan_c/fpdscan_cConfig.cmake" \
    "$libdir/cmake/fpdscan_c/fpdscan_cTargets.cmake"; do
  [ -f "$prefix/$f" ] || fail "$prefix/$f was not installed"
done
# The manual pages of the programs and the Wireshark dissector; an empty cache entry means the
# GNU default.
mandir=$(cache_value CMAKE_INSTALL_MANDIR)
datadir=$(cache_value CMAKE_INSTALL_DATADIR)
for f in "${mandir:-share/man}/man1/fpdsim.1" "${datadir:-share}/fpdscan/wireshark/fpdscan.lua" \
    "${datadir:-share}/fpdscan/schema/record.schema.json" \
    "${datadir:-share}/fpdscan/schema/event.schema.json" \
    "${datadir:-share}/fpdscan/schema/summary.schema.json" \
    "${datadir:-share}/fpdscan/schema/doctor.schema.json"; do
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
  -DCMAKE_CXX_FLAGS="-Werror $san_flags" -DCMAKE_C_FLAGS="-Werror $san_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$san_flags"
found_dir=$(sed -n 's/^fpdscan_DIR:[A-Z]*=//p' "$work/cmake-build/CMakeCache.txt")
[ "$found_dir" = "$lib/cmake/fpdscan" ] || fail "find_package used '$found_dir', not $lib/cmake/fpdscan"
run_logged cmake-build cmake --build "$work/cmake-build"

echo "building the example through pkg-config"
mkdir "$work/pkgconfig-build"
pc_dir=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --variable=pcfiledir fpdscan)
[ "$pc_dir" = "$lib/pkgconfig" ] || fail "pkg-config used '$pc_dir', not $lib/pkgconfig"
run_logged make env PKG_CONFIG_PATH="$lib/pkgconfig" make -C "$root/examples" \
  OUT="$work/pkgconfig-build" CXXFLAGS="-O2 -Werror $san_flags" CFLAGS="-O2 -Werror $san_flags" \
  LDFLAGS="$san_flags"

echo "building the C99 host of the C interface through pkg-config fpdscan-c"
c_flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs fpdscan-c)
# shellcheck disable=SC2086 # the flag lists are words
run_logged c-host cc -std=c99 -Wall -Wextra -Werror -pedantic $san_flags \
  -o "$work/c_host" "$root/tests/capi/two_scanners.c" $c_flags -lpthread

# The Python package, where a venv with pip and setuptools can be made; a sanitizer build's
# library cannot be loaded into a plain interpreter.
python=""
for candidate in ${FPDSCAN_PYTHON:-} /usr/bin/python3 python3; do
  if "$candidate" -c 'import venv, ensurepip' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -n "$san_flags" ] || [ -z "$python" ]; then
  why=${python:-no python3 with venv}${san_flags:+, sanitizer build}
  echo "the Python package is not tried here ($why)"
else
  # A plain venv, as a user makes one: pip, no wheel package, no index.
  echo "installing the Python package with pip into a fresh venv ($python)"
  run_logged venv "$python" -m venv "$work/venv"
  # A copy of the checkout's parts the build reads, so that it leaves nothing in the tree.
  mkdir "$work/checkout"
  cp -R "$root/python" "$root/VERSION" "$root/LICENSE" "$work/checkout/"
  run_logged pip env PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
    "$work/venv/bin/python" -m pip install --no-index --no-build-isolation "$work/checkout/python"
  "$work/venv/bin/python" -c 'import sys, fpdscan; assert fpdscan.__version__ == sys.argv[1]' \
    "$version" || fail "the installed Python package's version is not $version"
fi

# Each program must load the installed library, not the one in the build tree; fpdscan's
# scanner is the C interface's.
for use in "$work/cmake-build/host_example libfpdscan.so.1" \
    "$work/pkgconfig-build/host_example libfpdscan.so.1" "$prefix/bin/fpdscan libfpdscan-c.so.1"; do
  program=${use% *} want=${use##* }
  loaded=$(env -u LD_LIBRARY_PATH ldd "$program" |
    awk -v l="$want" '$1 == l {print ($3 == "not" ? "nowhere (not found)" : $3)}')
  [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$lib/$want")" ] ||
    fail "$program loads $want from '$loaded', not from $lib"
done

echo "running the examples against fpdsim in a network namespace of their own"
set +e
env -u LD_LIBRARY_PATH "$root/scripts/in-netns.sh" "$0" --run "$work" "$prefix" "$libdir"
status=$?
set -e
[ "$status" -eq 0 ] && echo "install test passed"
exit "$status"
