#!/bin/sh
# fpdscan.exe under Wine finds a simulated detector in the neighbouring namespace. Runs
# inside the namespace that scripts/in-netns.sh made: fpdsim (the Linux build's) gets a
# namespace of its own, joined to this one by a veth pair on 10.77.9.0/24, and the scan
# goes out from 10.77.9.1 only.
# Usage: fpdscan_exe_test.sh WINE_RUN_COMMAND... -- FPDSCAN_EXE FPDSIM
set -eu
. "$(dirname "$0")/exe-test-start.sh"
fpdscan_exe=$1
fpdsim=$2

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  ip link del fwa 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The detector's namespace waits for its end of the link before fpdsim starts.
unshare --net -- sh -c '
  while [ ! -f "$1/link" ]; do sleep 0.05; done
  ip link set lo up
  ip addr add 10.77.9.2/24 dev fwb
  ip link set fwb up
  exec "$2" --quiet --duration 30 --ready-file "$1/ready" \
    --detector addr=10.77.9.2,gen=4,serial=WINE000000001 \
    --detector addr=10.77.9.2,gen=5,variant=serial19,product=111,serial=WINE000000000000002
' fpdsim-ns "$work" "$fpdsim" &
sim_pid=$!
ip link add fwa type veth peer name fwb
for _ in $(seq 100); do ip link set fwb netns "$sim_pid" 2>/dev/null && break; sleep 0.05; done
ip addr add 10.77.9.1/24 dev fwa
ip link set fwa up
touch "$work/link"
for _ in $(seq 200); do [ -f "$work/ready" ] && break; sleep 0.05; done
[ -f "$work/ready" ] || { echo "fpdsim did not get ready" >&2; exit 1; }

# shellcheck disable=SC2086
$runner "$fpdscan_exe" --from 10.77.9.1 --json --timeout 2 >"$work/out" 2>"$work/err" || true
cat "$work/out" "$work/err"
grep -q '"address":"10.77.9.2".*"serial":"WINE000000001"' "$work/out"
grep -q '"address":"10.77.9.2".*"serial":"WINE000000000000002"' "$work/out"
grep -q '"text":"2 devices found (2 network, 0 USB)' "$work/err"
python3 "$(dirname "$0")/../schema/check_json.py" --expect record <"$work/out"
python3 "$(dirname "$0")/../schema/check_json.py" --mixed --expect summary <"$work/err"
# The adapter each reply arrived on, as the C interface measured it.
[ "$(grep -c '"interface":"[^"]\{1,\}","local_address":"10.77.9.1"' "$work/out")" = 2 ] || {
  echo "the rows do not name the adapter the replies arrived on" >&2; exit 1; }
echo "fpdscan.exe found both detectors of the neighbouring namespace, on the adapter they answered on"
