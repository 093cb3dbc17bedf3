#!/bin/sh
# Test of the Debian packages of a configured build (cmake/Packaging.cmake): makes them with
# `cpack -G DEB`, checks each package's control fields and contents, runs lintian (no error
# allowed; its other findings are printed), unpacks libfpdscan1 + libfpdscan-dev into a
# scratch root and builds the C and C++ examples against it with pkg-config and with CMake,
# then runs them and the packaged fpdscan against the packaged fpdsim inside a network
# namespace of their own (scripts/in-netns.sh).
# Usage: scripts/package-test.sh BUILD_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (no network namespace can be made here).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/test-lib.sh"

if [ "${1:-}" = "--run" ]; then
  # Inside the namespace: $2 the work directory, $3 the scratch root of all four packages.
  work=$2 sysroot=$3
  refuse_outside_own_netns
  export LD_LIBRARY_PATH="$sysroot/usr/lib"
  start_fpdsim "the packaged fpdsim" "$sysroot/usr/bin/fpdsim" \
    --detector addr=127.0.0.2,gen=4,variant=serial13,product=229,serial=DEBPACKAGE001
  status=0
  for program in "$work/cmake/host_example 127.0.0.1 3" "$work/make/host_example 127.0.0.1 3"; do
    echo "\$ $program"
    # shellcheck disable=SC2086 # the program and its arguments
    $program >"$work/out.txt" 2>&1 || { echo "FAIL: $program failed" >&2; status=1; }
    cat "$work/out.txt"
    grep -qxF "found DEBPACKAGE001 product 229 at 127.0.0.2" "$work/out.txt" ||
      { echo "FAIL: $program did not find the detector" >&2; status=1; }
  done
  for program in "$work/cmake/scan_c" "$work/make/scan_c"; do
    echo "\$ $program"
    "$program" >"$work/out.txt" 2>&1 || { echo "FAIL: $program failed" >&2; status=1; }
    cat "$work/out.txt"
    grep -qxF "bench 1: DEBPACKAGE001 at 127.0.0.2, generation 4" "$work/out.txt" ||
      { echo "FAIL: $program did not find the detector" >&2; status=1; }
  done
  echo "\$ fpdscan --from 127.0.0.1 --json --timeout 1"
  "$sysroot/usr/bin/fpdscan" --from 127.0.0.1 --json --timeout 1 >"$work/out.txt" 2>&1 ||
    { echo "FAIL: the packaged fpdscan failed" >&2; status=1; }
  cat "$work/out.txt"
  grep -qF '"serial":"DEBPACKAGE001"' "$work/out.txt" ||
    { echo "FAIL: the packaged fpdscan did not report the detector" >&2; status=1; }
  exit "$status"
fi

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
need() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 || { echo "FAIL: $1 is missing (Debian package $2)" >&2; exit 1; }
}
need cpack cmake; need dpkg-deb dpkg; need dpkg-shlibdeps dpkg-dev; need lintian lintian
need pkg-config pkg-config; need cc gcc; need c++ g++; need make make; need objdump binutils
need file file
build=$(cd "$1" && pwd)
[ -f "$build/CPackConfig.cmake" ] || { echo "FAIL: $build has no CPackConfig.cmake" >&2; exit 1; }
version=$(cat "$root/VERSION")
deb_version="$version-1"
arch=$(dpkg --print-architecture)
work=$(mktemp -d "${TMPDIR:-/tmp}/fpdscan-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP PIPE

echo "making the packages with cpack"
run_logged cpack cpack --config "$build/CPackConfig.cmake" -B "$work/out"
debs=$(cd "$work/out" && ls -- *.deb | sort | tr '\n' ' ')
want="fpdscan-sim_${deb_version}_$arch.deb fpdscan_${deb_version}_$arch.deb libfpdscan-dev_${deb_version}_$arch.deb libfpdscan1_${deb_version}_$arch.deb "
[ "$debs" = "$want" ] || fail "cpack made '$debs', not '$want'"
deb() { echo "$work/out/${1}_${deb_version}_$arch.deb"; }
for p in libfpdscan1 libfpdscan-dev fpdscan fpdscan-sim; do
  printf '%-15s %8s bytes\n' "$p" "$(wc -c <"$(deb "$p")")"
done

# Control fields.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in libfpdscan1 libfpdscan-dev fpdscan fpdscan-sim; do
  [ "$(field "$p" Package)" = "$p" ] || fail "$p: Package is '$(field "$p" Package)'"
  [ "$(field "$p" Version)" = "$deb_version" ] || fail "$p: Version is not $deb_version"
  [ "$(field "$p" Architecture)" = "$arch" ] || fail "$p: Architecture is not $arch"
  field "$p" Maintainer | grep -q '<.*@.*>' || fail "$p: no Maintainer address"
done
[ "$(field libfpdscan1 Section)" = libs ] || fail "libfpdscan1 is not in section libs"
[ "$(field libfpdscan-dev Section)" = libdevel ] || fail "libfpdscan-dev is not in libdevel"
# The computed dependencies (shlibdeps) and the exact library of the same build.
for p in libfpdscan1 fpdscan fpdscan-sim; do
  field "$p" Depends | grep -q 'libc6 (>= ' || fail "$p: no computed libc6 dependency"
done
for p in libfpdscan-dev fpdscan; do
  field "$p" Depends | grep -qF "libfpdscan1 (= $deb_version)" ||
    fail "$p does not depend on libfpdscan1 (= $deb_version): $(field "$p" Depends)"
done
if field fpdscan-sim Depends | grep -q libfpdscan1; then
  fail "fpdscan-sim needs no libfpdscan1"
fi

# The library package's control files: the ldconfig trigger, shlibs naming both libraries,
# and maintainer scripts that leave ldconfig to the trigger.
dpkg-deb -e "$(deb libfpdscan1)" "$work/control"
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" || fail "no ldconfig trigger"
printf 'libfpdscan 1 libfpdscan1 (>= %s)\nlibfpdscan-c 1 libfpdscan1 (>= %s)\n' \
  "$deb_version" "$deb_version" | sort >"$work/shlibs.want"
sort "$work/control/shlibs" | diff -u "$work/shlibs.want" - || fail "shlibs of libfpdscan1"
if grep -hv "^#" "$work/control/postinst" "$work/control/postrm" | grep -q ldconfig; then
  fail "the maintainer scripts call ldconfig"
fi

# Contents: each package has its own files and no other package's.
for p in libfpdscan1 libfpdscan-dev fpdscan fpdscan-sim; do
  dpkg-deb -c "$(deb "$p")" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | sort >"$work/$p.files"
done
has() {  # package, path...
  p=$1
  shift
  for f in "$@"; do grep -qxF "$f" "$work/$p.files" || fail "$p lacks $f"; done
}
lacks() {  # package, pattern
  if grep -q "$2" "$work/$1.files"; then fail "$1 holds $(grep "$2" "$work/$1.files" | head -1)"; fi
}
has libfpdscan1 "/usr/lib/libfpdscan.so.$version" /usr/lib/libfpdscan.so.1 \
  "/usr/lib/libfpdscan-c.so.$version" /usr/lib/libfpdscan-c.so.1
has libfpdscan-dev /usr/include/fpdscan/fpdscan.h /usr/include/fpdscan/fpdscan_c.h \
  /usr/include/fpdscan/fpdscan_version.h /usr/lib/libfpdscan.so /usr/lib/libfpdscan-c.so \
  /usr/lib/pkgconfig/fpdscan.pc /usr/lib/pkgconfig/fpdscan-c.pc \
  /usr/lib/cmake/fpdscan/fpdscanConfig.cmake /usr/lib/cmake/fpdscan_c/fpdscan_cConfig.cmake \
  /usr/share/fpdscan/examples/host_example.cpp /usr/share/fpdscan/examples/scan.c \
  /usr/share/fpdscan/examples/CMakeLists.txt /usr/share/fpdscan/examples/Makefile
has fpdscan /usr/bin/fpdscan /usr/share/man/man1/fpdscan.1.gz \
  /usr/share/fpdscan/wireshark/fpdscan.lua
has fpdscan-sim /usr/bin/fpdsim /usr/share/man/man1/fpdsim.1.gz
for p in libfpdscan1 libfpdscan-dev fpdscan fpdscan-sim; do
  has "$p" "/usr/share/doc/$p/copyright" "/usr/share/doc/$p/changelog.Debian.gz"
  lacks "$p" '\.a$'
  lacks "$p" '/usr/local'
done
lacks libfpdscan1 '^/usr/bin\|^/usr/include\|\.so$'
lacks fpdscan '^/usr/lib/\|fpdsim'
lacks fpdscan-sim '^/usr/lib/\|/usr/bin/fpdscan$'
dups=$(cat "$work"/*.files | grep -v '^/usr\(/share\(/doc\|/man\(/man1\)\?\|/fpdscan\|/lintian\(/overrides\)\?\)\?\|/lib\|/bin\|/include\)\?$' | sort | uniq -d)
[ -z "$dups" ] || fail "files in more than one package: $dups"
# The bash completion, where this build installs one, belongs to the command's package.
run_logged full-install cmake --install "$build" --prefix "$work/full"
run_logged full-install-sim cmake --install "$build" --prefix "$work/full" --component Simulator
# Every installed file is in a package: an install rule of a component that no package takes
# would be lost from the packages unnoticed.
(cd "$work/full" && find . ! -type d | sed 's|^\.|/usr|; s|\(/man/man[1-9]/.*\)$|\1.gz|') | sort >"$work/installed"
cat "$work"/*.files | grep -v '^/usr/share/\(doc\|lintian\)/' | sort >"$work/packaged"
missing=$(comm -23 "$work/installed" "$work/packaged")
[ -z "$missing" ] || fail "installed but in no package: $missing"
if [ -e "$work/full/share/bash-completion/completions/fpdscan" ]; then
  has fpdscan /usr/share/bash-completion/completions/fpdscan
  echo "the bash completion is in the fpdscan package"
else
  echo "this build installs no bash completion"
fi

# Everything unpacked, for the symbol versions and the consumer builds.
sysroot="$work/root"
for p in libfpdscan1 libfpdscan-dev fpdscan fpdscan-sim; do dpkg-deb -x "$(deb "$p")" "$sysroot"; done
"$root/scripts/check-exports.sh" "$sysroot/usr/lib/libfpdscan.so.1"
"$root/scripts/check-exports.sh" "$sysroot/usr/lib/libfpdscan-c.so.1" fpdscan_create \
  fpdscan_destroy fpdscan_set_network_callback fpdscan_set_usb_callback fpdscan_scan_network \
  fpdscan_scan_usb fpdscan_result_text fpdscan_version fpdscan_list_adapters fpdscan_send_failures \
  fpdscan_model_name fpdscan_place_device
for f in "$sysroot/usr/bin/fpdscan" "$sysroot/usr/bin/fpdsim" "$sysroot/usr/lib/libfpdscan.so.1"; do
  file -L "$f" | grep -q 'stripped' && ! file -L "$f" | grep -q 'not stripped' ||
    fail "$f is not stripped"
done
objdump -p "$sysroot/usr/bin/fpdscan" | grep -q 'NEEDED *libfpdscan-c.so.1' ||
  fail "fpdscan does not use the C interface library"
objdump -T "$sysroot/usr/bin/fpdscan" | grep -q 'FPDSCAN_1.0.*fpdscan_create' ||
  fail "fpdscan does not bind fpdscan_create@FPDSCAN_1.0"
objdump -T "$sysroot/usr/bin/fpdscan" | grep -q 'FPDSCAN_1.0.*fpdscan_place_device' ||
  fail "fpdscan does not bind fpdscan_place_device@FPDSCAN_1.0"

echo "lintian:"
lintian --fail-on error --allow-root "$work"/out/*.deb >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
if [ -s "$work/lintian.log" ]; then sed 's/^/  /' "$work/lintian.log"; else echo "  no findings"; fi

# A consumer's builds against libfpdscan1 + libfpdscan-dev alone, in a scratch root.
devroot="$work/devroot"
for p in libfpdscan1 libfpdscan-dev; do dpkg-deb -x "$(deb "$p")" "$devroot"; done
examples="$devroot/usr/share/fpdscan/examples"
echo "building the packaged examples through pkg-config"
mkdir "$work/make"
pc_dir=$(PKG_CONFIG_PATH="$devroot/usr/lib/pkgconfig" pkg-config --variable=pcfiledir fpdscan)
[ "$pc_dir" = "$devroot/usr/lib/pkgconfig" ] || fail "pkg-config used '$pc_dir'"
[ "$(PKG_CONFIG_PATH="$devroot/usr/lib/pkgconfig" pkg-config --modversion fpdscan-c)" = "$version" ] ||
  fail "fpdscan-c.pc is not of version $version"
run_logged make env PKG_CONFIG_PATH="$devroot/usr/lib/pkgconfig" make -C "$examples" \
  OUT="$work/make" CXXFLAGS="-O2 -Werror" CFLAGS="-O2 -Werror"
echo "building the packaged examples through their CMake packages"
generator=""
command -v ninja >/dev/null 2>&1 && generator="-GNinja"
run_logged cmake-configure cmake -S "$examples" -B "$work/cmake" $generator \
  -DCMAKE_PREFIX_PATH="$devroot/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror
for pkg in fpdscan fpdscan_c; do
  found=$(sed -n "s/^${pkg}_DIR:[A-Z]*=//p" "$work/cmake/CMakeCache.txt")
  [ "$found" = "$devroot/usr/lib/cmake/$pkg" ] || fail "find_package($pkg) used '$found'"
done
run_logged cmake-build cmake --build "$work/cmake"
for program in "$work/make/host_example" "$work/make/scan_c" "$work/cmake/host_example" \
    "$work/cmake/scan_c"; do
  for lib in libfpdscan.so.1 libfpdscan-c.so.1; do
    loaded=$(env -u LD_LIBRARY_PATH ldd "$program" | awk -v l="$lib" '$1 == l {print $3}')
    [ -z "$loaded" ] || [ "$(readlink -f "$loaded")" = "$(readlink -f "$devroot/usr/lib/$lib")" ] ||
      fail "$program loads $lib from '$loaded', not from the scratch root"
  done
done

echo "running the packaged programs in a network namespace of their own"
set +e
env -u LD_LIBRARY_PATH "$root/scripts/in-netns.sh" "$0" --run "$work" "$sysroot"
status=$?
set -e
[ "$status" -eq 0 ] && echo "package test passed"
exit "$status"
