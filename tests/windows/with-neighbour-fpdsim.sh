#!/bin/sh
# Runs a Windows program under Wine beside simulated detectors: fpdsim (the Linux build's)
# gets a namespace of its own, joined to this one by a veth pair on 10.77.9.0/24, with its
# detectors on 10.77.9.2; the program is to send from 10.77.9.1 only. Runs inside the
# namespace that scripts/in-netns.sh made. The program's exit status is the script's.
# Usage: with-neighbour-fpdsim.sh WINE_RUN_COMMAND... -- FPDSIM DETECTOR... -- PROGRAM [ARG...]
#   DETECTOR: an fpdsim --detector value, addr=10.77.9.2,...
set -eu
. "$(dirname "$0")/exe-test-start.sh"
fpdsim=$1
shift
detectors=""
while [ "$1" != "--" ]; do detectors="$detectors --detector $1"; shift; done
shift

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  ip link del fwa 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The detector's namespace waits for its end of the link before fpdsim starts.
# shellcheck disable=SC2086
unshare --net -- sh -c '
  work=$1
  shift
  while [ ! -f "$work/link" ]; do sleep 0.05; done
  ip link set lo up
  ip addr add 10.77.9.2/24 dev fwb
  ip link set fwb up
  exec "$@"
' fpdsim-ns "$work" "$fpdsim" --quiet --duration 60 --ready-file "$work/ready" $detectors &
sim_pid=$!
ip link add fwa type veth peer name fwb
for _ in $(seq 100); do ip link set fwb netns "$sim_pid" 2>/dev/null && break; sleep 0.05; done
ip addr add 10.77.9.1/24 dev fwa
ip link set fwa up
touch "$work/link"
for _ in $(seq 200); do [ -f "$work/ready" ] && break; sleep 0.05; done
[ -f "$work/ready" ] || { echo "fpdsim did not get ready" >&2; exit 1; }

# shellcheck disable=SC2086
$runner "$@"
