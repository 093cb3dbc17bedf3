#!/bin/sh
# fpdscan.exe under Wine takes two Ctrl-C in quick succession (Wine hands a SIGINT to the
# program as Ctrl-C) as one stop request: the watch ends through its normal path, with its
# summary and its usual status. Runs inside the namespace that scripts/in-netns.sh made; the
# watch sends from 127.0.0.1 only, a round a second, until stopped (60 s at most).
# Usage: fpdscan_exe_stop_test.sh WINE_RUN_COMMAND... -- FPDSCAN_EXE
set -eu
. "$(dirname "$0")/exe-test-start.sh"
fpdscan_exe=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2086
timeout 60 $runner "$fpdscan_exe" --from 127.0.0.1 --watch >"$work/out" 2>"$work/err" &
run=$!
# The program is the runner's child that runs the .exe; its table header says it watches.
program=""
for _ in $(seq 600); do
  [ -z "$program" ] && program=$(pgrep -f "$fpdscan_exe --from" | while read -r p; do
    [ "$p" != "$run" ] && grep -q wine "/proc/$p/maps" 2>/dev/null && echo "$p"; done | head -1)
  [ -n "$program" ] && grep -q 'SERIAL/NAME' "$work/out" && break
  sleep 0.1
done
[ -n "$program" ] || { echo "fpdscan.exe did not start" >&2; cat "$work/out" "$work/err"; exit 1; }
# Apart by a little, so that the system does not merge them into one signal; GNU timeout's
# two signals come as close.
kill -INT "$program"
sleep 0.01
# A watch that sees nothing can finish its shutdown within those 10 ms; the second Ctrl-C then
# finds no program, and what is left to check is that the first one ended it cleanly.
second="the second Ctrl-C came during the shutdown"
kill -INT "$program" 2>/dev/null || second="the watch had ended before the second Ctrl-C"
status=0
wait "$run" || status=$?
cat "$work/out" "$work/err"
# Nothing answers here: the summary says so, and the status is that of an empty watch.
grep -q '^no device seen in ' "$work/out" "$work/err"
[ "$status" = 1 ] || { echo "status $status, expected 1" >&2; exit 1; }
echo "Ctrl-C ended the watch with its summary; $second"
