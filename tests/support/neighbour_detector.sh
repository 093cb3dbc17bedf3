#!/bin/sh
# Starts, in the background, a detector in a network namespace of its own next to the
# caller's, and returns once it is ready. Runs inside a namespace that the test runner made.
# Each LINK is NAME:LOCAL/PREFIX:PEER/PREFIX: the veth NAME stays here with LOCAL, its peer
# NAMEp goes to the detector's namespace with PEER. The detector (neighbour_detector.py)
# waits for WORK/go, sends the datagrams that WORK/plan lists, counts the acknowledgements
# that come back and writes them to WORK/acks; WORK/done appears when it has ended.
# Usage: neighbour_detector.sh WORK LINK...
set -eu
work=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
# The caller's namespace is not the initial one: the runner checked it; so is the new one.
unshare --net -- sh -c '
  work=$1; script=$2; shift 2
  while [ ! -f "$work/links" ]; do sleep 0.05; done
  ip link set lo up
  for link in "$@"; do
    name=${link%%:*}; peer=${link##*:}
    ip addr add "$peer" dev "${name}p"
    ip link set "${name}p" up
  done
  exec python3 "$script" "$work"
' neighbour "$work" "$here/neighbour_detector.py" "$@" >"$work/log" 2>&1 &
pid=$!
for link in "$@"; do
  name=${link%%:*}
  rest=${link#*:}
  local=${rest%%:*}
  ip link add "$name" type veth peer name "${name}p"
  for _ in $(seq 100); do ip link set "${name}p" netns "$pid" 2>/dev/null && break; sleep 0.05; done
  ip addr add "$local" dev "$name"
  ip link set "$name" up
done
touch "$work/links"
for _ in $(seq 200); do [ -f "$work/ready" ] && exit 0; sleep 0.05; done
echo "the neighbour detector did not get ready" >&2
cat "$work/log" >&2
exit 1
