#!/bin/sh
# The installer under Wine, in a fresh prefix of its own inside a network namespace of its
# own: a quiet install (msiexec /i /qn) puts fpdscan.exe, the DLLs and the documentation in
# Program Files\fpdscan and that folder on the system PATH; the installed fpdscan.exe runs
# (--version, by its name through PATH, and a scan of simulated detectors in a neighbouring
# namespace); the next version installs over it and replaces it; the removal (msiexec /x
# /qn) leaves no file, no folder, no PATH entry and no registration behind.
# Usage: msi_test.sh BUILD_DIR WORK VERSION FPDSIM
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "${1:-}" != --inside ]; then
  exec "$root/scripts/in-netns.sh" "$0" --inside "$@"
fi
shift
build=$1 work=$2 version=$3 fpdsim=$4
wine=${FPDSCAN_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver

here_ns=$(readlink /proc/self/ns/net)
if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] || [ "$here_ns" = "$FPDSCAN_OUTER_NETNS" ]; then
  echo "msi_test.sh: not inside a network namespace of its own; refusing" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/tmp"
work=$(cd "$work" && pwd)  # Wine takes only an absolute prefix
major=${version%%.*} rest=${version#*.}
next="$major.${rest%%.*}.$((${rest#*.} + 1))"
"$root/scripts/make-msi.sh" "$build" "$work/msi" "$version"
"$root/scripts/make-msi.sh" "$build" "$work/msi" "$next"
old_msi="$work/msi/fpdscan-$version-x64.msi"
new_msi="$work/msi/fpdscan-$next-x64.msi"

# The prefix lives only in this namespace, so its wineserver does too.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  TMPDIR="$work/tmp"
unset WINEPATH
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
dospath() { printf 'Z:%s' "$1" | tr / '\\'; }
installed="$WINEPREFIX/drive_c/Program Files/fpdscan"
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() {
  "$wine" reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
# The products the installer registered under the name fpdscan, as "version" lines.
registered() {
  "$wineserver" -w
  awk '/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\/ { s = 1; next }
       /^\[/ { s = 0 }
       s && /^"DisplayName"="fpdscan"/ { n = 1 }
       s && /^"DisplayVersion"=/ { v = $0 }
       /^$/ { if (n) print v; n = 0; v = "" }' "$WINEPREFIX/system.reg" |
    sed 's/^"DisplayVersion"="\(.*\)"$/\1/'
}
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== msiexec /i $(basename "$old_msi") /qn"
"$wine" msiexec /i "$(dospath "$old_msi")" /qn || fail "the install failed ($?)"
"$wineserver" -w
for f in fpdscan.exe fpdscan.dll fpdscan-c.dll README.md LICENSE CHANGELOG.md fpdscan.1.txt \
  fpdscan.lua; do
  [ -f "$installed/$f" ] || fail "Program Files\\fpdscan\\$f was not installed"
done
echo "installed: $(ls "$installed" | tr '\n' ' ')"
path=$(system_path)
printf "system PATH: %s\n" "$path"
case ";$path;" in
  *';C:\Program Files\fpdscan\;'* | *';C:\Program Files\fpdscan;'*) ;;
  *) fail "the system PATH does not hold C:\\Program Files\\fpdscan" ;;
esac
[ "$(registered)" = "$version" ] || fail "registered: '$(registered)', expected $version"

out=$("$wine" "$installed/fpdscan.exe" --version | tr -d '\r')
echo "installed fpdscan.exe --version: $out"
case $out in *"$version"*) ;; *) fail "the installed program prints no $version" ;; esac
out=$("$wine" cmd /c fpdscan --version | tr -d '\r')
echo "fpdscan --version, found through PATH: $out"
case $out in *"$version"*) ;; *) fail "fpdscan is not found through PATH" ;; esac
out=$("$here/with-neighbour-fpdsim.sh" env WINEPREFIX="$WINEPREFIX" "$wine" -- "$fpdsim" \
  addr=10.77.9.2,gen=4,serial=MSIFIELD00001 -- "$installed/fpdscan.exe" --from 10.77.9.1 \
  --json --timeout 2 2>&1 | tr -d '\r' || true)
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q '"serial":"MSIFIELD00001"' ||
  fail "the installed fpdscan.exe did not find the detector"

echo "== msiexec /i $(basename "$new_msi") /qn (the next version over it)"
"$wine" msiexec /i "$(dospath "$new_msi")" /qn || fail "the upgrade failed ($?)"
[ "$(registered)" = "$next" ] ||
  fail "after the upgrade registered: '$(registered)', expected only $next"
[ -f "$installed/fpdscan.exe" ] || fail "the upgrade left no fpdscan.exe"
count=$(system_path | tr ';' '\n' | grep -c -i 'Program Files\\fpdscan' || true)
[ "$count" = 1 ] || fail "after the upgrade the PATH holds the folder $count times"
echo "upgraded: only $next is registered, the folder is on PATH once"

echo "== msiexec /x $(basename "$new_msi") /qn"
"$wine" msiexec /x "$(dospath "$new_msi")" /qn || fail "the removal failed ($?)"
"$wineserver" -w
[ ! -e "$installed" ] || fail "left behind: $(ls -A "$installed" | tr '\n' ' ') in Program Files\\fpdscan"
[ -z "$(registered)" ] || fail "still registered: $(registered)"
case $(system_path) in
  *'Program Files\fpdscan'*) fail "the PATH still holds the folder: $(system_path)" ;;
esac
echo "removed: no file, no folder, no PATH entry, no registration left"
echo "$(basename "$old_msi"): $(wc -c <"$old_msi") bytes"
