#!/bin/sh
# Consumer test of the installed C interface and Python package. Installs BUILD_DIR into a
# temporary prefix, checks the installed libfpdscan-c, builds the C99 host program against it
# through pkg-config, installs python/ with pip into a virtual environment, and then, inside a
# network namespace of its own (scripts/in-netns.sh), runs both against fpdsim in a
# neighbouring namespace joined by a veth pair: the installed copy must find the simulator
# from 10.77.12.1, finding the library once by FPDSCAN_C_LIBRARY and once by the loader's
# search. Nothing is fetched: pip runs with --no-index and without build isolation.
# Usage: scripts/capi-install-test.sh BUILD_DIR [PYTHON]
# Exit status: 0 passed, 1 failed, 77 skipped (no network namespace, or no venv/pip here).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }

if [ "${1:-}" = "--run" ]; then
  # Inside the namespace: $2 work directory, $3 prefix, $4 library directory.
  work=$2 prefix=$3 libdir=$4
  if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] ||
     [ "$(readlink /proc/self/ns/net)" = "$FPDSCAN_OUTER_NETNS" ]; then
    fail "--run belongs inside scripts/in-netns.sh; refusing to scan here"
  fi
  sim_pid=""
  trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true' EXIT
  # The detector's namespace: made by unshare below, it waits for its end of the veth pair.
  unshare --net sh -c '
    echo $$ >"$1/sim.pid"
    i=0
    until ip link show fpdc1 >/dev/null 2>&1; do
      i=$((i + 1)); [ "$i" -le 200 ] || exit 1; sleep 0.05
    done
    ip link set lo up && ip addr add 10.77.12.2/24 dev fpdc1 && ip link set fpdc1 up &&
    exec "$2/bin/fpdsim" --quiet --duration 60 --ready-file "$1/sim.ready" \
      --detector addr=10.77.12.2,gen=5,variant=serial13,product=229,serial=PYINSTALL0001' \
    sh "$work" "$prefix" &
  sim_pid=$!
  i=0
  until [ -s "$work/sim.pid" ]; do
    i=$((i + 1)); [ "$i" -le 200 ] || fail "the detector namespace was not made"; sleep 0.05
  done
  ip link add fpdc0 type veth peer name fpdc1
  ip link set fpdc1 netns "$(cat "$work/sim.pid")"
  ip addr add 10.77.12.1/24 dev fpdc0
  ip link set fpdc0 up
  i=0
  until [ -s "$work/sim.ready" ]; do
    i=$((i + 1))
    [ "$i" -le 200 ] || fail "fpdsim did not get ready"
    kill -0 "$sim_pid" 2>/dev/null || fail "fpdsim ended before it got ready"
    sleep 0.05
  done
  status=0
  check='import fpdscan, sys
devices = fpdscan.scan(from_address="10.77.12.1")
print(devices)
maps = open("/proc/self/maps").read()
assert any(d.serial == "PYINSTALL0001" and d.address == "10.77.12.2" for d in devices), devices
assert sys.argv[1] + "/" in maps, "libfpdscan-c was not loaded from " + sys.argv[1]
assert "/python/fpdscan/" not in fpdscan.__file__, fpdscan.__file__'
  cd "$work"
  echo "\$ FPDSCAN_C_LIBRARY=... python3 -c 'import fpdscan; print(fpdscan.scan(from_address=\"10.77.12.1\"))'"
  env -u LD_LIBRARY_PATH FPDSCAN_C_LIBRARY="$prefix/$libdir/libfpdscan-c.so.1" \
    "$work/venv/bin/python" -c "$check" "$prefix/$libdir" || { echo "FAIL: by FPDSCAN_C_LIBRARY" >&2; status=1; }
  echo "\$ LD_LIBRARY_PATH=... python3 -c 'import fpdscan; print(fpdscan.scan(from_address=\"10.77.12.1\"))'"
  env -u FPDSCAN_C_LIBRARY LD_LIBRARY_PATH="$prefix/$libdir" \
    "$work/venv/bin/python" -c "$check" "$prefix/$libdir" || { echo "FAIL: by the loader's search" >&2; status=1; }
  echo "\$ c_host (built through pkg-config fpdscan-c)"
  # The C host scans from 127.0.0.1: two simulated detectors on loopback of this namespace.
  "$prefix/bin/fpdsim" --quiet --duration 30 --ready-file "$work/lo.ready" --interface lo \
    --detector addr=127.0.0.2,gen=4,variant=serial13,product=229,serial=CINSTALLGEN04 \
    --detector addr=127.0.0.3,gen=5,variant=serial13,product=146,serial=CINSTALLGEN05 &
  lo_pid=$!
  i=0
  until [ -s "$work/lo.ready" ]; do
    i=$((i + 1)); [ "$i" -le 200 ] || fail "loopback fpdsim did not get ready"; sleep 0.05
  done
  LD_LIBRARY_PATH="$prefix/$libdir" "$work/c_host" CINSTALLGEN04 CINSTALLGEN05 ||
    { echo "FAIL: the C host built against the installed library" >&2; status=1; }
  kill "$lo_pid" 2>/dev/null || true
  exit "$status"
fi

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 BUILD_DIR [PYTHON]" >&2; exit 2; }
python=${2:-python3}
for tool in cmake pkg-config cc objdump unshare ip; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
"$python" -c 'import venv, ensurepip' 2>/dev/null || skip "$python cannot make a venv with pip"
build=$(cd "$1" && pwd)
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || fail "$build is not a configured build directory"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$cache")
[ -z "$(sed -n 's/^FPDSCAN_SANITIZE:[A-Z]*=//p' "$cache")" ] ||
  skip "a sanitizer build's library cannot be loaded into a plain interpreter"

work=$(mktemp -d "${TMPDIR:-/tmp}/fpdscan-capi-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP PIPE
prefix="$work/prefix"
run_logged() {  # log name, command...
  log="$work/$1.log"
  shift
  rc=0
  "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$log" >&2; fail "$* (status $rc)"; }
}

echo "installing $build into $prefix"
run_logged install cmake --install "$build" --prefix "$prefix"
lib="$prefix/$libdir"
[ -f "$lib/libfpdscan-c.so.1.0.0" ] && [ ! -L "$lib/libfpdscan-c.so.1.0.0" ] ||
  fail "no library file $lib/libfpdscan-c.so.1.0.0"
[ "$(readlink "$lib/libfpdscan-c.so.1")" = libfpdscan-c.so.1.0.0 ] ||
  fail "$lib/libfpdscan-c.so.1 is not a link to libfpdscan-c.so.1.0.0"
soname=$(objdump -p "$lib/libfpdscan-c.so.1.0.0" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libfpdscan-c.so.1 ] || fail "SONAME is '$soname', not libfpdscan-c.so.1"
"$root/scripts/check-exports.sh" "$lib/libfpdscan-c.so.1.0.0" fpdscan_create fpdscan_destroy \
  fpdscan_set_network_callback fpdscan_set_usb_callback fpdscan_scan_network fpdscan_scan_usb \
  fpdscan_result_text fpdscan_version >/dev/null
"$root/scripts/check-exports.sh" "$lib/libfpdscan.so.1.0.0" >/dev/null
for f in include/fpdscan/fpdscan_c.h "$libdir/pkgconfig/fpdscan-c.pc" \
    "$libdir/cmake/fpdscan_c/fpdscan_cConfig.cmake" "$libdir/cmake/fpdscan_c/fpdscan_cTargets.cmake"; do
  [ -f "$prefix/$f" ] || fail "$prefix/$f was not installed"
done

echo "building the C99 host through pkg-config fpdscan-c"
flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs fpdscan-c)
# shellcheck disable=SC2086 # the flags are words
run_logged c-host cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/c_host" \
  "$root/tests/capi/two_scanners.c" $flags -lpthread

echo "installing the Python package into a virtual environment"
run_logged venv "$python" -m venv --system-site-packages "$work/venv"
# A copy, so that the build leaves nothing in the source tree.
cp -R "$root/python" "$work/python-src"
run_logged pip env PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$work/venv/bin/python" -m pip install --no-index --no-build-isolation "$work/python-src"

echo "scanning from the installed copies in a network namespace of their own"
set +e
env -u LD_LIBRARY_PATH "$root/scripts/in-netns.sh" "$0" --run "$work" "$prefix" "$libdir"
status=$?
set -e
[ "$status" -eq 0 ] && echo "C interface and Python install test passed"
exit "$status"
