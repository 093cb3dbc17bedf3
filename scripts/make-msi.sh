#!/bin/sh
# Builds the installer of the Windows build, OUT_DIR/fpdscan-VERSION-x64.msi, with wixl from
# packaging/windows/fpdscan.wxs over a stripped install tree of BUILD_DIR. wixl 0.101 knows no
# <Environment> element, so the PATH entry is added to the database afterwards with msibuild:
# the Environment table's one row (appended to the system PATH on install, taken out again
# on removal) and the two standard actions that apply it.
# Usage: scripts/make-msi.sh BUILD_DIR OUT_DIR [VERSION]   (default: the project's VERSION)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 out=$2
version=${3:-$(head -n 1 "$root/VERSION")}
for tool in wixl:wixl msibuild:msitools; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "FAIL: ${tool%%:*} is missing (Debian package ${tool#*:})" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "$out/stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" --strip >/dev/null
msi="$out/fpdscan-$version-x64.msi"
rm -f "$msi"
# wixl takes the files' Source paths relative to the folder it runs in.
(cd "$stage" && wixl -a x64 -D Version="$version" -o "$msi" "$root/packaging/windows/fpdscan.wxs")
printf 'Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\nPathEntry\t=-*PATH\t[~];[INSTALLDIR]\tPrograms\n' \
  >"$stage/Environment.idt"
(cd "$stage" && msibuild "$msi" -i Environment.idt)
msibuild "$msi" -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
echo "$msi: $(wc -c <"$msi") bytes"
