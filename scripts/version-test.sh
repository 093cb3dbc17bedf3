#!/bin/sh
# Every place that states the version must say what VERSION says: fpdscan --version,
# fpdsim --version, fpdscan_version() of libfpdscan-c, the header's macros, fpdscan.__version__
# of the source package and of a wheel built from it, the pkg-config files, the CMake package
# version files, the manual pages' title lines and CHANGELOG.md. Nothing here sends anything.
# Usage: scripts/version-test.sh BUILD_DIR FPDSCAN FPDSIM PRINT_C_VERSION MAN_PAGE_DIR
# (PRINT_C_VERSION: a program that prints fpdscan_version(), tests/install/print_c_version.c)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 5 ] || { echo "usage: $0 BUILD_DIR FPDSCAN FPDSIM PRINT_C_VERSION MAN_PAGE_DIR" >&2; exit 2; }
build=$1 fpdscan=$2 fpdsim=$3 print_c_version=$4 mandir=$5
python=${FPDSCAN_PYTHON:-/usr/bin/python3}
for tool in pkg-config cmake "$python"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is missing" >&2; exit 1; }
done
version=$(cat "$root/VERSION")
work=$(mktemp -d "${TMPDIR:-/tmp}/fpdscan-version-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
check() {  # what, value
  if [ "$2" = "$version" ]; then
    printf 'ok    %-40s %s\n' "$1" "$2"
  else
    printf 'FAIL  %-40s %s, not %s\n' "$1" "'$2'" "$version"; status=1
  fi
}

check "fpdscan --version" "$("$fpdscan" --version | sed -n 's/^fpdscan //p')"
check "fpdsim --version" "$("$fpdsim" --version | sed -n 's/^fpdsim //p')"
check "fpdscan_version()" "$("$print_c_version")"
header="$build/include/fpdscan/fpdscan_version.h"
check "FPDSCAN_VERSION_* of fpdscan.h" "$(awk '/#define FPDSCAN_VERSION_(MAJOR|MINOR|PATCH)/ {v = v sep $3; sep = "."} END {print v}' "$header")"
check "fpdscan.__version__ (source tree)" "$(cd "$work" && PYTHONPATH="$root/python" "$python" -c 'import fpdscan; print(fpdscan.__version__)')"
# A wheel and an sdist built by the package's own backend from a copy of the tree, and a wheel
# built from that sdist alone.
mkdir "$work/tree"
cp -R "$root/python" "$root/VERSION" "$root/LICENSE" "$work/tree/"
(cd "$work/tree/python" && PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys; sys.path.insert(0, "build_backend"); import fpdscan_build as b
print(b.build_wheel(sys.argv[1]), b.build_sdist(sys.argv[1]))' "$work/dist") >"$work/built" ||
  { echo "FAIL: the backend did not build"; exit 1; }
read -r wheel sdist <"$work/built"
wheel_version() {
  "$python" -c 'import sys, zipfile, re
zf = zipfile.ZipFile(sys.argv[1])
meta = [n for n in zf.namelist() if n.endswith(".dist-info/METADATA")][0]
v = re.search(r"^Version: (.*)$", zf.read(meta).decode(), re.M).group(1)
code = zf.read("fpdscan/_version.py").decode()
w = re.search(r"__version__ = \"(.*)\"", code).group(1)
print(v if v == w else v + " (METADATA) / " + w + " (_version.py)")' "$1"
}
check "wheel of the tree" "$(wheel_version "$work/dist/$wheel")"
mkdir "$work/sdist"
tar -xzf "$work/dist/$sdist" -C "$work/sdist"
(cd "$work/sdist/${sdist%.tar.gz}" && PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys; sys.path.insert(0, "build_backend"); import fpdscan_build as b
print(b.build_wheel(sys.argv[1]))' "$work/dist2") >"$work/built2" ||
  { echo "FAIL: the sdist did not build on its own"; exit 1; }
check "wheel of the sdist" "$(wheel_version "$work/dist2/$(cat "$work/built2")")"
for pc in fpdscan fpdscan-c; do
  check "pkg-config $pc" "$(PKG_CONFIG_PATH="$build/package" pkg-config --modversion "$pc")"
done
for pkg in fpdscan fpdscan_c; do
  printf 'set(PACKAGE_FIND_VERSION 0)\ninclude("%s")\nmessage("${PACKAGE_VERSION}")\n' \
    "$build/package/${pkg}ConfigVersion.cmake" >"$work/v.cmake"
  check "CMake package $pkg" "$(cmake -P "$work/v.cmake" 2>&1)"
done
for page in "$mandir"/*.1; do
  check "$(basename "$page") .TH" "$(sed -n '1s/^\.TH [^ ]* [0-9] [^ ]* "fpdscan \([^"]*\)".*/\1/p' "$page")"
done
check "CHANGELOG.md entry" "$(sed -n 's/^## \[\([0-9.]*\)\] - [0-9-]*$/\1/p' "$root/CHANGELOG.md" | head -1)"
exit "$status"
