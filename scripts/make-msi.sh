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
tab=$(printf '\t')
cat >"$stage/Environment.idt" <<IDT
Environment${tab}Name${tab}Value${tab}Component_
s72${tab}l255${tab}L255${tab}s72
Environment${tab}Environment
PathEntry${tab}=-*PATH${tab}[~];[INSTALLDIR]${tab}Programs
IDT
(cd "$stage" && msibuild "$msi" -i Environment.idt)
insert="INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES"
msibuild "$msi" -q "$insert ('RemoveEnvironmentStrings', 3300)" \
  -q "$insert ('WriteEnvironmentStrings', 5200)"
echo "$msi: $(wc -c <"$msi") bytes"
