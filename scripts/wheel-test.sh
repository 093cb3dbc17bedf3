#!/bin/sh
# Test of the Python wheels that carry the native library (python/build_backend/fpdscan_build.py):
# the linux_x86_64 wheel of a build is checked (contents, tags, RECORD), installed into a fresh
# venv with no index and no C library of the build within reach, and scans a simulated detector
# inside a network namespace of its own (scripts/in-netns.sh); the win_amd64 wheel is made from
# WINDOWS_DLL, or, without one, from a stand-in file with a PE x86-64 DLL header, and its
# contents and tags are checked. The Windows build runs the second form with its own
# fpdscan-c.dll: only the win_amd64 wheel, and, given a Windows program that prints
# fpdscan_version() and the command that runs it under Wine, the DLL unpacked from the wheel
# is loaded by it and must give the project's version.
# Usage: scripts/wheel-test.sh LIBFPDSCAN_C FPDSIM [--with LIBRARY]... [--windows-dll DLL]
#        scripts/wheel-test.sh --win-amd64 DLL [PRINT_C_VERSION_EXE WINE_RUN_COMMAND...]
# Exit status: 0 passed, 1 failed, 77 skipped (no network namespace can be made here).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/test-lib.sh"
builder="$root/python/build_backend/fpdscan_build.py"

if [ "${1:-}" = "--run" ]; then
  # Inside the namespace: $2 the work directory, $3 fpdsim.
  work=$2 fpdsim=$3
  refuse_outside_own_netns
  start_fpdsim fpdsim "$fpdsim" \
    --detector addr=127.0.0.2,gen=5,variant=serial13,product=146,serial=WHEELTEST0001
  echo "\$ python -c 'import fpdscan; print(fpdscan.scan(from_address=\"127.0.0.1\"))'"
  cd "$work"
  # shellcheck disable=SC2046 # one argument a bundled library
  env -u LD_LIBRARY_PATH -u FPDSCAN_C_LIBRARY -u PYTHONPATH "$work/venv/bin/python" -c '
import sys, fpdscan
devices = fpdscan.scan(timeout=2.0, from_address="127.0.0.1")
print(devices)
assert [(d.serial, d.address, d.product_code) for d in devices] == \
    [("WHEELTEST0001", "127.0.0.2", 146)], devices
package = fpdscan.__file__.rsplit("/", 1)[0]
assert package.startswith(sys.argv[1]), package
maps = open("/proc/self/maps").read()
for lib in ["libfpdscan-c.so.1"] + sys.argv[2:]:
    assert package + "/" + lib in maps, lib + " is not loaded from the wheel"
print("loaded from", package)
' "$work/venv/" $(cat "$work/bundled")
  exit $?
fi

usage() {
  echo "usage: $0 LIBFPDSCAN_C FPDSIM [--with LIBRARY]... [--windows-dll DLL]" >&2
  echo "       $0 --win-amd64 DLL [PRINT_C_VERSION_EXE WINE_RUN_COMMAND...]" >&2
  exit 2
}
with="" bundled="" dll="" library="" fpdsim="" windows_only=0
if [ "${1:-}" = "--win-amd64" ]; then
  if [ $# -lt 2 ] || [ $# -eq 3 ]; then usage; fi
  windows_only=1 dll=$2
  shift 2
  # What is left: the program and the command that runs it under Wine.
else
  [ $# -ge 2 ] || usage
  library=$1 fpdsim=$2
  shift 2
  while [ $# -gt 0 ]; do
    case $1 in
      --with) with="$with --with $2"; bundled="$bundled _libs/$(basename "$2")"; shift 2 ;;
      --windows-dll) dll=$2; shift 2 ;;
      *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
  done
fi
python=${FPDSCAN_PYTHON:-/usr/bin/python3}
command -v "$python" >/dev/null ||
  { echo "FAIL: $python is missing (Debian: python3)" >&2; exit 1; }
if [ "$windows_only" = 0 ]; then
  "$python" -c 'import venv, ensurepip' 2>/dev/null ||
    { echo "FAIL: $python cannot make a venv with pip (Debian: python3-venv)" >&2; exit 1; }
  command -v strip >/dev/null || { echo "FAIL: strip is missing (Debian: binutils)" >&2; exit 1; }
fi
version=$(cat "$root/VERSION")
work=$(mktemp -d "${TMPDIR:-/tmp}/fpdscan-wheel-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP PIPE
echo "$bundled" >"$work/bundled"

# Checks a wheel: its file list, its WHEEL tags, and that RECORD holds every file's hash.
check_wheel() {  # wheel, tag, expected files (sorted, space-separated)
  "$python" - "$@" <<'PY' || fail "the wheel $1 is not as it should be"
import base64, hashlib, sys, zipfile
wheel, tag, want = sys.argv[1], sys.argv[2], sys.argv[3].split()
with zipfile.ZipFile(wheel) as zf:
    names = sorted(zf.namelist())
    dist = [n for n in names if n.endswith(".dist-info/WHEEL")][0].rsplit("/", 1)[0]
    files = sorted(n for n in names if not n.startswith(dist + "/"))
    assert files == sorted(want), f"files {files}, expected {sorted(want)}"
    wheel_file = zf.read(dist + "/WHEEL").decode()
    assert f"Tag: {tag}\n" in wheel_file and "Root-Is-Purelib: false" in wheel_file, wheel_file
    meta = zf.read(dist + "/METADATA").decode()
    assert "License: Apache-2.0" in meta, meta
    record = {}
    for line in zf.read(dist + "/RECORD").decode().splitlines():
        name, digest, size = line.rsplit(",", 2)
        record[name] = digest
    for name in names:
        if name == dist + "/RECORD":
            continue
        data = zf.read(name)
        want_digest = "sha256=" + base64.urlsafe_b64encode(
            hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert record.get(name) == want_digest, f"RECORD of {name}"
print(f"{wheel.rsplit('/', 1)[-1]}: {len(names)} files, tag {tag}")
PY
}
package_files=$(cd "$root/python" && ls fpdscan/*.py fpdscan/py.typed | tr '\n' ' ')

# Makes the win_amd64 wheel from DLL and checks it.
win_wheel() {  # dll
  "$python" "$builder" --library "$1" --platform win_amd64 --out "$work/wheels" >/dev/null ||
    fail "the win_amd64 wheel was not made from $1"
  win_wheel="$work/wheels/fpdscan-$version-py3-none-win_amd64.whl"
  check_wheel "$win_wheel" py3-none-win_amd64 "$package_files fpdscan/fpdscan-c.dll"
  "$python" -c 'import sys, zipfile
assert zipfile.ZipFile(sys.argv[1]).read("fpdscan/fpdscan-c.dll") == open(sys.argv[2], "rb").read()' \
    "$win_wheel" "$1" || fail "the win_amd64 wheel's DLL is not the given file"
  if "$python" "$builder" --library "$1" --platform linux_x86_64 --out "$work/wrong" 2>"$work/err"; then
    fail "a DLL was packed into a linux_x86_64 wheel"
  fi
  grep -q "is not an ELF 64-bit x86-64 shared library" "$work/err" || fail "refusal text: $(cat "$work/err")"
}

if [ "$windows_only" = 1 ]; then
  echo "making the win_amd64 wheel from $dll"
  win_wheel "$dll"
  printf 'win_amd64 wheel: %s bytes\n' "$(wc -c <"$win_wheel")"
  [ $# -gt 0 ] || { echo "wheel test passed"; exit 0; }
  # The program finds fpdscan-c.dll only on WINEPATH: first none, then the wheel's folder.
  program=$1
  shift
  mkdir -p "$work/unpacked"
  (cd "$work/unpacked" && "$python" -m zipfile -e "$win_wheel" .) || fail "unpacking the wheel"
  if WINEPATH="" "$@" "$program" >/dev/null 2>&1; then
    fail "$(basename "$program") ran without the wheel's DLL: another fpdscan-c.dll is within reach"
  fi
  got=$(WINEPATH="Z:$work/unpacked/fpdscan" "$@" "$program") ||
    fail "$(basename "$program") did not run with the wheel's fpdscan-c.dll"
  got=$(printf '%s' "$got" | tr -d '\r')
  [ "$got" = "$version" ] || fail "the wheel's fpdscan-c.dll says version '$got', not $version"
  echo "the wheel's fpdscan-c.dll loads under Wine and reports $got"
  echo "wheel test passed"
  exit 0
fi

echo "making the linux_x86_64 wheel from $library"
strip --strip-unneeded -o "$work/libfpdscan-c.so.1" "$library"
# shellcheck disable=SC2086 # the --with options are words
"$python" "$builder" --library "$work/libfpdscan-c.so.1" --platform linux_x86_64 \
  --out "$work/wheels" $with >/dev/null || fail "the linux_x86_64 wheel was not made"
linux_wheel="$work/wheels/fpdscan-$version-py3-none-linux_x86_64.whl"
[ -f "$linux_wheel" ] || fail "no $linux_wheel"
extra=""
[ -z "$bundled" ] || extra="$(for b in $bundled; do printf 'fpdscan/%s ' "$b"; done)fpdscan/_libs/load-order"
check_wheel "$linux_wheel" py3-none-linux_x86_64 \
  "$package_files fpdscan/libfpdscan-c.so.1 $extra"
printf 'linux_x86_64 wheel: %s bytes\n' "$(wc -c <"$linux_wheel")"

echo "installing it into a fresh venv, without an index"
"$python" -m venv "$work/venv" >/dev/null || fail "no venv"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$work/venv/bin/python" -m pip install -q \
  --no-index "$linux_wheel" >"$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; fail "pip install"; }
got=$("$work/venv/bin/python" -c 'import fpdscan; print(fpdscan.__version__)')
[ "$got" = "$version" ] || fail "the wheel's fpdscan.__version__ is '$got', not $version"

echo "scanning a simulated detector from the venv in a network namespace of its own"
set +e
env -u LD_LIBRARY_PATH "$root/scripts/in-netns.sh" "$0" --run "$work" "$fpdsim"
status=$?
set -e
[ "$status" -eq 0 ] || exit "$status"

echo "making the win_amd64 wheel"
if [ -z "$dll" ]; then
  # A stand-in with the header of a PE x86-64 DLL, until the Windows build makes fpdscan-c.dll.
  dll="$work/fpdscan-c.dll"
  "$python" - "$dll" <<'PY'
import struct, sys
pe = 0x80
data = bytearray(0x200)
data[0:2] = b"MZ"
data[0x3C:0x40] = struct.pack("<I", pe)
data[pe:pe + 4] = b"PE\0\0"
data[pe + 4:pe + 6] = struct.pack("<H", 0x8664)       # x86-64
data[pe + 22:pe + 24] = struct.pack("<H", 0x2022)     # executable image, large-address, DLL
open(sys.argv[1], "wb").write(bytes(data))
PY
  echo "no fpdscan-c.dll given: the wheel is made from a stand-in PE x86-64 DLL header"
fi
win_wheel "$dll"

# A library of the wrong platform is refused, not packed (the DLL's refusal is in win_wheel).
if "$python" "$builder" --library "$library" --platform win_amd64 --out "$work/wrong" 2>"$work/err"; then
  fail "an ELF library was packed into a win_amd64 wheel"
fi
grep -q "is not a PE x86-64 DLL" "$work/err" || fail "refusal text: $(cat "$work/err")"
echo "wheel test passed"
