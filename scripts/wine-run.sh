#!/bin/sh
# Runs a Windows program of the cross build under Wine: the emulator of the windows build's
# tests and tools.
# Usage: wine-run.sh --prefix DIR PROGRAM [ARGS...]
#
# DIR is the build's Wine prefix, made (wineboot) on first use and shared by the programs
# that run in the namespace the build started from; its wineserver stays up between them.
# A program run inside a network namespace of its own (scripts/in-netns.sh) gets a private
# copy of the prefix and so a wineserver of its own, started inside that namespace: Wine's
# server creates the program's sockets, so a server outside would send from the real
# network. FPDSCAN_INNER_NETNS tells the program which namespace this script saw.
set -eu
if [ "${1:-}" != "--prefix" ] || [ $# -lt 3 ]; then
  echo "usage: wine-run.sh --prefix DIR PROGRAM [ARGS...]" >&2
  exit 2
fi
prefix=$2
shift 2
wine=${FPDSCAN_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine keeps its server sockets under TMPDIR; they stay beside the prefix, not in /tmp.
mkdir -p "$prefix.tmp"
export TMPDIR="$prefix.tmp"

if [ ! -f "$prefix/.fpdscan-ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.fpdscan-ready" ]; then
      rm -rf "$prefix"
      # Made in a namespace of its own where one can be made: nothing Wine starts while it
      # sets up the prefix reaches a real network.
      boot='WINEPREFIX="$1" "$2" wineboot -i >/dev/null 2>&1; WINEPREFIX="$1" "$3" -w'
      if unshare --net true 2>/dev/null; then
        unshare --net sh -c "$boot" boot "$prefix" "$wine" "$wineserver"
      else
        sh -c "$boot" boot "$prefix" "$wine" "$wineserver"
      fi
      touch "$prefix/.fpdscan-ready"
    fi
  ) 9>"$prefix.lock"
fi

# Starts the prefix's wineserver and Wine's background services detached from this
# program's output, unless they run already: ctest waits for every process that holds a
# test's output, and these outlive the test.
start_wine() {
  WINEPREFIX=$1 "$wineserver" -p5 </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$1 "$wine" wineboot </dev/null >/dev/null 2>&1 || true
}

here=$(readlink /proc/self/ns/net)
if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] || [ "$here" = "$FPDSCAN_OUTER_NETNS" ]; then
  unset FPDSCAN_INNER_NETNS
  start_wine "$prefix"
  WINEPREFIX=$prefix exec "$wine" "$@"
fi

# Hard links: the copy costs no space; Wine replaces its registry files rather than writing
# into them, so the shared prefix is left as it was.
private=$(mktemp -d "$prefix.netns.XXXXXX")
trap 'WINEPREFIX="$private/prefix" "$wineserver" -k 2>/dev/null || true; rm -rf "$private"' EXIT
cp -al "$prefix" "$private/prefix"
export FPDSCAN_INNER_NETNS="$here"
start_wine "$private/prefix"
status=0
WINEPREFIX="$private/prefix" "$wine" "$@" || status=$?
WINEPREFIX="$private/prefix" "$wineserver" -w || true
exit $status
