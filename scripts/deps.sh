#!/bin/sh
# Installs the Debian packages the build, the tests and the tools need, when run as root;
# otherwise names the missing ones and fails.
# Usage: scripts/deps.sh [windows]   (windows: also the cross compiler, Wine and GoogleTest's
# sources for the Windows build and its tests)
set -eu
packages="cmake ninja-build g++ make pkg-config libboost-dev libboost-thread-dev \
libboost-system-dev libboost-chrono-dev libgtest-dev libgmock-dev libbenchmark-dev \
iproute2 util-linux python3"
# The fuzzers build with clang and its libFuzzer runtime.
packages="$packages clang libclang-rt-dev"
# The dissector test decodes a capture with tshark; the manual pages are checked with groff and man.
packages="$packages tshark tcpdump groff-base man-db"
# fpdscan serve's tests: Prometheus (promtool and the server), headless Chromium, and curl
# for the Windows program's test.
packages="$packages prometheus chromium curl"
# The Python package's tests and its install test (pytest, a venv, pip without an index).
packages="$packages python3-pytest python3-venv python3-setuptools"
# The C# binding: Mono's compiler, runtime and reference assemblies, nuget to pack it, unzip to
# check the package.
packages="$packages mono-devel nuget unzip"
# The Debian package test: cpack's DEB generator (file, dpkg-shlibdeps), lintian, objdump.
packages="$packages dpkg-dev file lintian binutils"
# The JSON output of the tests is held to the published schemas.
packages="$packages python3-jsonschema"
if [ "${1:-}" = "windows" ]; then
  # The host built under the Microsoft C++ ABI (clang, lld-link, llvm-dlltool) and the MSI
  # (wixl builds it, msitools' msiinfo reads it).
  packages="$packages g++-mingw-w64-x86-64-posix wine64 googletest lld llvm wixl msitools"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing:$missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
else
  echo "missing Debian packages:$missing" >&2
  echo "install them with: sudo apt-get install$missing" >&2
  exit 1
fi
