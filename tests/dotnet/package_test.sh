#!/bin/sh
# The NuGet package: packs it, checks its layout, builds the consumer program
# (consumer/Program.cs) with Mono against the unpacked package alone, lays it out with the
# package's files as a project's build output holds them, and runs it against fpdsim inside a
# network namespace of its own, without LD_LIBRARY_PATH: the library beside the program serves.
# With FPDSCAN_C_DLL (the Windows build's), the package made with it must carry that very file;
# without, a stand-in file shows only its place.
# Usage: package_test.sh PACK_SH ASSEMBLY_DIR LIBFPDSCAN_C FPDSIM NETSTANDARD_FACADE WORKDIR
#          [FPDSCAN_C_DLL]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  for tool in mono mcs nuget unzip; do
    command -v $tool >/dev/null || {
      case $tool in mono) p=mono-runtime ;; mcs) p=mono-devel ;; *) p=$tool ;; esac
      echo "FAIL: $tool is not installed (Debian: $p)" >&2; exit 1; }
  done
  exec "$here/../../scripts/in-netns.sh" "$0" --inside "$@"
fi
shift
pack=$1 assemblies=$2 library=$3 fpdsim=$4 facade=$5 work=$6 dll=${7:-}
unset LD_LIBRARY_PATH
rm -rf "$work"
mkdir -p "$work/unpacked" "$work/app"
package=$("$pack" "$work/out" "$assemblies" "$library")
(cd "$work/unpacked" && unzip -q "$package")

fail() { echo "FAIL: $*" >&2; exit 1; }
expected="lib/netstandard2.0/FpdscanSharp.dll
lib/netstandard2.0/FpdscanSharp.dll.config
lib/netstandard2.0/FpdscanSharp.xml
runtimes/linux-x64/native/libfpdscan-c.so
runtimes/linux-x64/native/libfpdscan-c.so.1"
actual=$(cd "$work/unpacked" && find lib runtimes -type f | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "package layout:
$actual
expected:
$expected"
cmp -s "$work/unpacked/lib/netstandard2.0/FpdscanSharp.dll" "$assemblies/FpdscanSharp.dll" ||
  fail "the packed assembly is not the built one"
cmp -s "$work/unpacked/runtimes/linux-x64/native/libfpdscan-c.so.1" "$library" ||
  fail "the packed library is not the built one"
grep -q '<id>FpdscanSharp</id>' "$work/unpacked/FpdscanSharp.nuspec" || fail "package id"
grep -q "<version>$(head -n 1 "$here/../../VERSION")</version>" "$work/unpacked/FpdscanSharp.nuspec" ||
  fail "package version is not the project's"

# With a Windows library given, the package carries it as runtimes/win-x64/native/fpdscan-c.dll.
if [ -z "$dll" ]; then
  dll="$work/libfpdscan-c.dll"
  printf 'stand-in for fpdscan-c.dll\n' >"$dll"
else
  [ "$(head -c 2 "$dll")" = MZ ] || fail "$dll is not a Windows DLL"
fi
with_dll=$("$pack" "$work/out-win" "$assemblies" "$library" "$dll")
win_layout=$(unzip -Z1 "$with_dll" | grep '^runtimes/.*[^/]$' | LC_ALL=C sort)
[ "$win_layout" = "$(printf '%s\n' runtimes/linux-x64/native/libfpdscan-c.so \
  runtimes/linux-x64/native/libfpdscan-c.so.1 runtimes/win-x64/native/fpdscan-c.dll)" ] ||
  fail "the native libraries of the package with the Windows one: $win_layout"
unzip -p "$with_dll" runtimes/win-x64/native/fpdscan-c.dll | cmp -s - "$dll" ||
  fail "the packed Windows library is not the one given"
echo "$(basename "$with_dll") with runtimes/win-x64/native/fpdscan-c.dll ($(wc -c <"$dll") bytes)"

mcs -nologo -warnaserror+ -r:"$work/unpacked/lib/netstandard2.0/FpdscanSharp.dll" -r:"$facade" \
  -out:"$work/app/Consumer.exe" "$here/consumer/Program.cs"
cp "$work/unpacked/lib/netstandard2.0/"* "$work/unpacked/runtimes/linux-x64/native/libfpdscan-c.so.1" \
  "$work/app/"

ready="$work/fpdsim.ready"
"$fpdsim" --quiet --duration 30 --ready-file "$ready" \
  --detector addr=127.0.0.2,gen=4,product=229,serial=DEMO4SHORT001 \
  --detector addr=127.0.0.4,gen=5,variant=config256,product=146,serial=DEMO5CONFIG01,config=7 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
i=0
until [ -s "$ready" ]; do
  i=$((i + 1))
  [ $i -le 200 ] || fail "fpdsim did not get ready"
  sleep 0.05
done
output=$(mono "$work/app/Consumer.exe")
echo "$output"
sorted=$(echo "$output" | LC_ALL=C sort)
want="libfpdscan-c $(head -n 1 "$here/../../VERSION")
network 127.0.0.2 229 (model 4) gen 4 DEMO4SHORT001 on lo 127.0.0.1
network 127.0.0.4 146 (model C) config 7 gen 5 DEMO5CONFIG01 on lo 127.0.0.1"
[ "$sorted" = "$want" ] || fail "the consumer printed other lines than:
$want"
echo "package layout and consumer: passed"
