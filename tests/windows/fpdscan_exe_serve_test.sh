#!/bin/sh
# fpdscan.exe serve under Wine answers /api/devices and /metrics over loopback with a
# simulated detector of the neighbouring namespace, and a Ctrl-C stops it cleanly. Runs
# inside the namespace that scripts/in-netns.sh made: fpdsim (the Linux build's) gets a
# namespace of its own, joined to this one by a veth pair on 10.77.10.0/24; the scan goes
# out from 10.77.10.1 only and HTTP stays on 127.0.0.1 of this namespace.
# Usage: fpdscan_exe_serve_test.sh WINE_RUN_COMMAND... -- FPDSCAN_EXE FPDSIM
set -eu
. "$(dirname "$0")/exe-test-start.sh"
fpdscan_exe=$1
fpdsim=$2
command -v curl >/dev/null || { echo "curl is missing: install the Debian package curl" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=""
run=""
cleanup() {
  [ -n "$run" ] && kill "$run" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  ip link del fsa 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

unshare --net -- sh -c '
  while [ ! -f "$1/link" ]; do sleep 0.05; done
  ip link set lo up
  ip addr add 10.77.10.2/24 dev fsb
  ip link set fsb up
  exec "$2" --quiet --duration 120 --ready-file "$1/ready" \
    --detector addr=10.77.10.2,gen=4,serial=WINESERVE0001
' fpdsim-ns "$work" "$fpdsim" &
sim_pid=$!
ip link add fsa type veth peer name fsb
for _ in $(seq 100); do ip link set fsb netns "$sim_pid" 2>/dev/null && break; sleep 0.05; done
ip addr add 10.77.10.1/24 dev fsa
ip link set fsa up
touch "$work/link"
for _ in $(seq 200); do [ -f "$work/ready" ] && break; sleep 0.05; done
[ -f "$work/ready" ] || { echo "fpdsim did not get ready" >&2; exit 1; }

# shellcheck disable=SC2086
timeout 120 $runner "$fpdscan_exe" serve --from 10.77.10.1 --interval 500 \
  --listen 127.0.0.1:9277 >"$work/out" 2>"$work/err" &
run=$!
found=""
for _ in $(seq 600); do
  if curl -s -m 2 http://127.0.0.1:9277/api/devices >"$work/devices" 2>/dev/null &&
     grep -q '"serial":"WINESERVE0001"' "$work/devices"; then found=1; break; fi
  sleep 0.1
done
[ -n "$found" ] || { echo "no device on /api/devices" >&2; cat "$work/devices" "$work/out" "$work/err"; exit 1; }
cat "$work/devices"; echo
grep -q '"device":{"schema":"fpdscan-record/1","time":"[^"]*","source":"network","address":"10.77.10.2","interface":"[^"]*","local_address":"10.77.10.1","product_code":229' "$work/devices"
curl -s -m 5 http://127.0.0.1:9277/metrics >"$work/metrics"
grep 'fpdscan_device_up\|fpdscan_build_info' "$work/metrics"
grep -q 'fpdscan_device_up{serial="WINESERVE0001",address="10.77.10.2",product="229",adapter="[^"]*",source="network"} 1' "$work/metrics"
if command -v promtool >/dev/null; then promtool check metrics <"$work/metrics"; fi

# Ctrl-C as Wine hands it over: a SIGINT to the process that runs the .exe.
program=$(pgrep -f "$fpdscan_exe serve" | while read -r p; do
  [ "$p" != "$run" ] && grep -q wine "/proc/$p/maps" 2>/dev/null && echo "$p"; done | head -1)
[ -n "$program" ] || { echo "the program's process was not found" >&2; exit 1; }
kill -INT "$program"
status=0
wait "$run" || status=$?
run=""
cat "$work/err"
grep -q 'fpdscan: stopped' "$work/err"
[ "$status" = 0 ] || { echo "status $status, expected 0" >&2; exit 1; }
echo "fpdscan.exe serve answered /api/devices and /metrics and stopped on Ctrl-C"
