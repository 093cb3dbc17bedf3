#!/bin/sh
# Packs the C# binding into OUTDIR/FpdscanSharp.VERSION.nupkg with Debian's nuget.
# Usage: pack.sh OUTDIR ASSEMBLY_DIR LIBFPDSCAN_C_SO [FPDSCAN_C_DLL]
#   ASSEMBLY_DIR holds FpdscanSharp.dll, .xml and .dll.config (lib/netstandard2.0/);
#   LIBFPDSCAN_C_SO is the Linux library, packed as runtimes/linux-x64/native/libfpdscan-c.so.1
#   (Mono's dllmap target) and libfpdscan-c.so (the name .NET probes); FPDSCAN_C_DLL, when
#   given, is the Windows x64 fpdscan-c.dll (runtimes/win-x64/native/). Without it the package
#   holds no Windows library.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 3 ] && [ $# -le 4 ] ||
  { echo "usage: pack.sh OUTDIR ASSEMBLY_DIR LIBFPDSCAN_C_SO [FPDSCAN_C_DLL]" >&2; exit 2; }
command -v nuget >/dev/null || { echo "pack.sh: nuget is not installed (Debian: nuget)" >&2; exit 1; }
out=$1 assemblies=$2 so=$3 dll=${4:-}
version=$(head -n 1 "$here/../VERSION")
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage="$out/stage"
rm -rf "$stage" "$out/FpdscanSharp.$version.nupkg"
mkdir -p "$stage/lib/netstandard2.0" "$stage/runtimes/linux-x64/native"
for f in FpdscanSharp.dll FpdscanSharp.xml FpdscanSharp.dll.config; do
  cp "$assemblies/$f" "$stage/lib/netstandard2.0/"
done
cp -L "$so" "$stage/runtimes/linux-x64/native/libfpdscan-c.so.1"
cp -L "$so" "$stage/runtimes/linux-x64/native/libfpdscan-c.so"
if [ -n "$dll" ]; then
  mkdir -p "$stage/runtimes/win-x64/native"
  cp "$dll" "$stage/runtimes/win-x64/native/fpdscan-c.dll"
fi
cp "$here/../LICENSE" "$here/FpdscanSharp.nuspec" "$stage/"
# nuget keeps a cache and settings under HOME: a scratch one leaves the user's alone.
(cd "$stage" && HOME="$out/home" nuget pack FpdscanSharp.nuspec -NoPackageAnalysis \
  -NonInteractive -OutputDirectory "$out" -Properties "version=$version") >"$out/pack.log" 2>&1 ||
  { cat "$out/pack.log" >&2; exit 1; }
echo "$out/FpdscanSharp.$version.nupkg"
