#!/bin/sh
# Checks that the binding uses only types of .NET Standard 2.0: every type that FpdscanSharp.dll
# takes from Mono's framework assemblies must be one that the netstandard facade forwards (a
# nested type counts through its outer type). Members are not checked: a method that the
# framework has beyond .NET Standard would go unseen.
# Usage: netstandard_surface.sh FpdscanSharp.dll NETSTANDARD_FACADE
set -eu
command -v ikdasm >/dev/null || { echo "FAIL: ikdasm is not installed (Debian: mono-devel)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ikdasm "$1" >"$work/binding.il"
ikdasm "$2" >"$work/facade.il"
sed -n 's/^\.class extern forwarder \(.*\)$/\1/p' "$work/facade.il" | LC_ALL=C sort -u >"$work/standard"
[ -s "$work/standard" ] || { echo "FAIL: no type forwards read from $2" >&2; exit 1; }
grep -o '\[\(mscorlib\|System\|System\.[A-Za-z.]*\)\][A-Za-z0-9_.`]*' "$work/binding.il" |
  sed 's/^\[[^]]*\]//' | LC_ALL=C sort -u >"$work/used"
[ -s "$work/used" ] || { echo "FAIL: no framework type read from $1" >&2; exit 1; }
outside=$(LC_ALL=C comm -23 "$work/used" "$work/standard")
if [ -n "$outside" ]; then
  echo "FAIL: types outside .NET Standard 2.0:" >&2
  echo "$outside" >&2
  exit 1
fi
echo "$(wc -l <"$work/used") framework types used, all in .NET Standard 2.0"
