#!/bin/sh
# Runs one command in the field setup that the README's fpdscan examples show: a network
# namespace of its own with two adapters, eth0 10.77.1.1/24 and eth1 10.77.2.1/24, and
# simulated detectors (fpdsim) behind them, in a fresh namespace per wire:
#   eth0: 10.77.1.20 AB12345678901 (product 229, gen 4), and 192.168.10.5 OTHERSITE0001
#         (product 111), an address from another site, outside eth0's subnet
#   eth1: 10.77.2.30 EF12345678901 (229) and CD12345678901 (146, configuration byte 66), two
#         serials from one address; 10.77.2.31 GH12345678901234567 (229, gen 5)
# All namespaces are made here, so nothing the command sends can reach a real network.
# Usage (root, or where unprivileged user namespaces are allowed):
#   examples/two-adapters.sh COMMAND [ARGS]   e.g. examples/two-adapters.sh fpdscan -t 1
# fpdscan and fpdsim come from FPDSCAN_BUILD_DIR (default build/normal), put first in PATH.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FPDSCAN_BUILD_DIR:-$root/build/normal}
[ $# -gt 0 ] || { sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

if [ "${FPDSCAN_TWO_ADAPTERS_INSIDE:-}" != 1 ]; then
  FPDSCAN_TWO_ADAPTERS_INSIDE=1 FPDSCAN_BUILD_DIR="$build" exec "$root/scripts/in-netns.sh" "$0" "$@"
fi
# scripts/in-netns.sh refuses to run in the namespace it started from; so does this.
if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] || [ "$(readlink /proc/self/ns/net)" = "$FPDSCAN_OUTER_NETNS" ]; then
  echo "two-adapters: not in a namespace of its own; refusing" >&2
  exit 1
fi

sim="$build/tools/fpdsim/fpdsim"
PATH="$build/tools/fpdscan:$build/tools/fpdsim:$PATH"
export PATH
state=$(mktemp -d)
detectors=""
cleanup() {
  for pid in $detectors; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$state"
}
trap cleanup EXIT INT TERM

ip link add eth0 type veth peer name d0
ip link add eth1 type veth peer name d1
ip addr add 10.77.1.1/24 dev eth0
ip addr add 10.77.2.1/24 dev eth1
ip link set eth0 up
ip link set eth1 up

# Each wire's detectors get a namespace of their own, as on site, where a detector hears only
# the adapter its cable goes to. start_wire LINK "ADDRESSES" READY_FILE DETECTOR... waits for
# LINK there, gives it the addresses, then runs the simulator until killed.
start_wire() {
  link=$1 addresses=$2 ready=$3
  shift 3
  unshare --net sh -c '
    link=$1 addresses=$2 ready=$3 sim=$4
    shift 4
    i=0
    until ip link show "$link" >/dev/null 2>&1; do
      i=$((i + 1)); [ "$i" -gt 200 ] && exit 1; sleep 0.05
    done
    ip link set lo up
    for address in $addresses; do ip addr add "$address" dev "$link"; done
    ip link set "$link" up
    exec "$sim" --quiet --duration 600 --ready-file "$ready" "$@"
  ' sh "$link" "$addresses" "$ready" "$sim" "$@" &
  pid=$!
  detectors="$detectors $pid"
  # A link moved before the child has its own namespace would stay in this one.
  i=0
  while [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null || true)" = "$(readlink /proc/self/ns/net)" ]; do
    i=$((i + 1))
    [ "$i" -gt 200 ] && { echo "two-adapters: no namespace for the detectors" >&2; exit 1; }
    sleep 0.01
  done
  ip link set "$link" netns "$pid"
}

start_wire d0 "10.77.1.20/24 192.168.10.5/24" "$state/ready0" \
  --detector addr=10.77.1.20,serial=AB12345678901 \
  --detector addr=192.168.10.5,product=111,serial=OTHERSITE0001
start_wire d1 "10.77.2.30/24 10.77.2.31/24" "$state/ready1" \
  --detector addr=10.77.2.30,serial=EF12345678901 \
  --detector addr=10.77.2.30,variant=config256,product=146,serial=CD12345678901,config=66 \
  --detector addr=10.77.2.31,gen=5,variant=serial19,serial=GH12345678901234567
i=0
until [ -s "$state/ready0" ] && [ -s "$state/ready1" ]; do
  i=$((i + 1))
  [ "$i" -gt 200 ] && { echo "two-adapters: the simulated detectors did not start" >&2; exit 1; }
  sleep 0.05
done
set +e
"$@"
rc=$?
set -e
exit "$rc"
