#!/bin/sh
# The SDK archive as a Windows developer gets it: makes fpdscan-VERSION-win64.zip with cpack,
# unpacks it into a fresh folder, checks its layout, runs the unpacked fpdscan.exe under Wine
# (--version, then a scan of simulated detectors in a neighbouring namespace) with nothing of
# the build tree on the DLL search path, and links the host built under the Microsoft C++
# ABI against the unpacked lib/fpdscan.lib and include/.
# Usage: sdk_zip_test.sh BUILD_DIR WORK VERSION FPDSIM WINE_RUN_COMMAND...
#   (the host's tools and FAKE_MORVANE_DEVICES come from the environment, as for
#   msvc_host_test.sh)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$1 work=$2 version=$3 fpdsim=$4
shift 4
rm -rf "$work"
mkdir -p "$work/unpacked"
(cd "$build" && cpack -G ZIP -B "$work/packages" >"$work/cpack.log") ||
  { cat "$work/cpack.log"; exit 1; }
zip="$work/packages/fpdscan-$version-win64.zip"
[ -f "$zip" ] || { echo "FAIL: cpack made no $zip" >&2; exit 1; }
echo "$(basename "$zip"): $(wc -c <"$zip") bytes"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
sdk="$work/unpacked/fpdscan-$version-win64"

missing=""
for f in bin/fpdscan.dll bin/fpdscan-c.dll bin/fpdscan.exe lib/fpdscan.lib lib/fpdscan-c.lib \
  lib/libfpdscan.dll.a lib/libfpdscan-c.dll.a lib/cmake/fpdscan/fpdscanConfig.cmake \
  lib/cmake/fpdscan_c/fpdscan_cConfig.cmake include/fpdscan/fpdscan.h \
  include/fpdscan/fpdscan_c.h include/fpdscan/fpdscan_version.h python/pyproject.toml python/fpdscan/_native.py \
  share/fpdscan/wireshark/fpdscan.lua doc/fpdscan.1.txt README.md LICENSE; do
  [ -f "$sdk/$f" ] || missing="$missing $f"
done
if [ -f "$root/CHANGELOG.md" ] && [ ! -f "$sdk/CHANGELOG.md" ]; then
  missing="$missing CHANGELOG.md"
fi
[ -z "$missing" ] || { echo "FAIL: the archive lacks:$missing" >&2; exit 1; }
# The wheel and the NuGet package carry the build's dist/fpdscan-c.dll: the zip's own, but for
# the time stamp and checksum in the PE header, which strip sets anew each time.
python3 - "$sdk/bin/fpdscan-c.dll" "$build/dist/fpdscan-c.dll" <<'PY' ||
import struct, sys
def body(path):
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    for field in (pe + 8, pe + 24 + 64):  # TimeDateStamp, CheckSum
        data[field:field + 4] = bytes(4)
    return data
sys.exit(body(sys.argv[1]) != body(sys.argv[2]))
PY
  { echo "FAIL: bin/fpdscan-c.dll is not the build's dist/fpdscan-c.dll" >&2; exit 1; }
# Nothing that only Unix-like systems read.
[ ! -e "$sdk/lib/pkgconfig" ] || { echo "FAIL: lib/pkgconfig in a Windows archive" >&2; exit 1; }
# No page of a program the archive does not hold.
[ ! -e "$sdk/doc/fpdsim.1.txt" ] || { echo "FAIL: doc/fpdsim.1.txt, but no fpdsim" >&2; exit 1; }
echo "layout ok: bin/ lib/ lib/cmake/ include/fpdscan/ python/ share/ doc/ README.md LICENSE"

# The version in the name is the one that the header and the page text state.
header=$(awk '/#define FPDSCAN_VERSION_(MAJOR|MINOR|PATCH)/ {v = v sep $3; sep = "."}
  END {print v}' "$sdk/include/fpdscan/fpdscan_version.h")
[ "$header" = "$version" ] ||
  { echo "FAIL: include/fpdscan/fpdscan_version.h says $header, not $version" >&2; exit 1; }
grep -q "fpdscan $version " "$sdk/doc/fpdscan.1.txt" ||
  { echo "FAIL: doc/fpdscan.1.txt does not name fpdscan $version" >&2; exit 1; }
echo "fpdscan_version.h and doc/fpdscan.1.txt: $version"

# Only the unpacked folder: fpdscan.exe finds its DLL beside itself.
unset WINEPATH
out=$("$root/scripts/in-netns.sh" "$@" "$sdk/bin/fpdscan.exe" --version)
echo "fpdscan.exe --version: $out"
case $out in
  *"$version"*) ;;
  *) echo "FAIL: the version printed is not $version" >&2; exit 1 ;;
esac
out=$("$root/scripts/in-netns.sh" "$here/with-neighbour-fpdsim.sh" "$@" -- "$fpdsim" \
  addr=10.77.9.2,gen=4,serial=ZIPSDK0000001 \
  addr=10.77.9.2,gen=5,variant=serial19,product=111,serial=ZIPSDK0000000000002 \
  -- "$sdk/bin/fpdscan.exe" --from 10.77.9.1 --json --timeout 2 2>&1 || true)
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q '"serial":"ZIPSDK0000001"'
printf '%s\n' "$out" | grep -q '"serial":"ZIPSDK0000000000002"'
echo "the unpacked fpdscan.exe found both detectors"

WINEPATH="Z:$sdk/bin;Z:$build/fake-usb" "$here/msvc_host/msvc_host_test.sh" "$work/msvc-host" \
  "$sdk/include" "$sdk/lib/fpdscan.lib" "$fpdsim" "$@"
