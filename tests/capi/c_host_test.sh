#!/bin/sh
# Runs the C99 host program against two simulated detectors (generation 4 and 5) inside a
# network namespace of its own (scripts/in-netns.sh).
# Usage: c_host_test.sh FPDSIM PROGRAM
# Exit status: 0 passed, 1 failed, 77 skipped (no network namespace can be made here).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  exec "$here/../../scripts/in-netns.sh" "$0" --inside "$@"
fi
fpdsim=$2 program=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/fpdscan-c-host.XXXXXX")
sim_pid=""
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$fpdsim" --quiet --duration 60 --ready-file "$work/ready" \
  --detector addr=127.0.0.2,gen=4,variant=serial13,product=229,serial=CHOSTGEN4SER1 \
  --detector addr=127.0.0.3,gen=5,variant=config256,product=146,serial=CHOSTGEN5SER2,config=3 &
sim_pid=$!
i=0
while [ ! -s "$work/ready" ]; do
  i=$((i + 1))
  [ "$i" -le 200 ] || { echo "FAIL: fpdsim did not get ready" >&2; exit 1; }
  kill -0 "$sim_pid" 2>/dev/null || { echo "FAIL: fpdsim ended before it got ready" >&2; exit 1; }
  sleep 0.05
done
"$program" CHOSTGEN4SER1 CHOSTGEN5SER2
