#!/bin/sh
# The performance figures of the receive side in one table: bursts of 250, 1000 and 2000
# detectors, an ingest flood at rising rates, resident memory after traffic (all three side
# by side with a plain recvfrom reader and a recvmmsg reader, in a namespace pair that the
# benchmark program makes), and the drain step against a direct decode. CPU time and system
# calls are those of the receiving thread alone; the calls are counted by the kernel's
# system-call entry tracepoint (needs tracefs, which the benchmark mounts in a mount namespace
# of its own when the system has not; without it the figure reads n/a).
#
# Everything that sends runs inside a network namespace that this script makes through
# scripts/in-netns.sh; started any other way it refuses. Needs root (or unprivileged user
# namespaces) and a build with the benchmarks (default build/normal, FPDSCAN_BUILD_DIR to
# choose another). FPDSCAN_BENCH_SCANS sets the scans per burst size (default 10).
# FPDSCAN_BENCH_BEFORE may name a socket_cost_bench built from another revision: its socket
# rows then run too, right after this build's, so that the two sets come from one run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FPDSCAN_BUILD_DIR:-$root/build/normal}
scans=${FPDSCAN_BENCH_SCANS:-10}

if [ "${1:-}" != "--inside" ]; then
  FPDSCAN_BENCH_NETNS=$(readlink /proc/self/ns/net)
  export FPDSCAN_BENCH_NETNS
  for target in network_bench datagram_path_bench socket_cost_bench; do
    [ -x "$build/bench/$target" ] || cmake --build "$build" -j "${FPDSCAN_JOBS:-4}" --target "$target"
  done
  exec "$root/scripts/in-netns.sh" "$0" --inside
fi

here=$(readlink /proc/self/ns/net)
if [ -z "${FPDSCAN_BENCH_NETNS:-}" ] || [ "$here" = "$FPDSCAN_BENCH_NETNS" ] ||
   [ -z "${FPDSCAN_OUTER_NETNS:-}" ] || [ "$here" = "$FPDSCAN_OUTER_NETNS" ]; then
  echo "bench.sh: not inside the network namespace it makes; run scripts/bench.sh" >&2
  exit 1
fi

# FPDSCAN_BENCH_SOCKETS_ONLY=1 runs only the socket rows at the end.
if [ -z "${FPDSCAN_BENCH_SOCKETS_ONLY:-}" ]; then
echo "| figure | library | plain recvfrom reader | recvmmsg reader | ratio / note |"
echo "|---|---|---|---|---|"
for n in 250 1000 2000; do
  "$build/bench/network_bench" burst "$n" "$scans"
done
"$build/bench/network_bench" ingest 50000
"$build/bench/network_bench" memory

# Medians of three runs each; the drain step against the direct decode that gives the same
# record, and both sides of giving the ring's pages back.
"$build/bench/datagram_path_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
awk -F, '
  $1 ~ /_median"?$/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
    t[name] = $4; u[name] = $5
  }
  function row(figure, a, b, note) {
    printf "| %s | %.1f %s | %s | | %s |\n", figure, t[a], u[a], b, note
  }
  END {
    row("drain step per serial reply (decode trial, checks, record)", "BM_Drain_DecodeSerialReply",
        sprintf("direct decode: %.1f %s", t["BM_Drain_DirectSerialReply"], u["BM_Drain_DirectSerialReply"]),
        sprintf("%.2f x direct", t["BM_Drain_DecodeSerialReply"] / t["BM_Drain_DirectSerialReply"]))
    row("drain step per generation-5 configuration reply (512-byte block)", "BM_Drain_DecodeConfigReply",
        sprintf("direct decode: %.1f %s", t["BM_Drain_DirectConfigReply"], u["BM_Drain_DirectConfigReply"]),
        sprintf("%.2f x direct", t["BM_Drain_DecodeConfigReply"] / t["BM_Drain_DirectConfigReply"]))
    row("I/O thread: store of a serial reply into a mapped page", "BM_IoThread_StoreSerialReply", "", "")
    row("I/O thread: the same into a page given back a lap earlier", "BM_IoThread_StoreSerialReply_GivenBackPages", "",
        sprintf("%.0f x mapped", t["BM_IoThread_StoreSerialReply_GivenBackPages"] / t["BM_IoThread_StoreSerialReply"]))
    printf "| drain: giving back the pages of one lap (64000 slots) | %.0f %s | | | %.0f ns per slot |\n",
        t["BM_Drain_GiveBackPagesPerSlot"], u["BM_Drain_GiveBackPagesPerSlot"],
        t["BM_Drain_GiveBackPagesPerSlot"] * 1000 / 64000
  }'
fi

# The sockets: idle scanners, create and destroy, and a scan from 1, 4, 16 and 64 adapters,
# each against its floor. The adapters are veths of this namespace, added before each size.
socket_rows() {
  bench=$1
  "$bench" idle
  rm_links
  added=0
  for n in 1 4 16 64; do
    while [ "$added" -lt "$n" ]; do
      ip link add "fs$added" type veth peer name "fs${added}p"
      ip addr add "10.77.$((100 + added)).1/24" dev "fs$added"
      ip link set "fs$added" up
      ip link set "fs${added}p" up
      added=$((added + 1))
    done
    "$bench" scan "$n"
  done
  rm_links
}
rm_links() {
  for i in $(seq 0 63); do ip link del "fs$i" 2>/dev/null || true; done
}
echo "| socket figure | library | floor | ratio |"
echo "|---|---|---|---|"
socket_rows "$build/bench/socket_cost_bench"
if [ -n "${FPDSCAN_BENCH_BEFORE:-}" ]; then
  echo "| (the same, built from the revision in FPDSCAN_BENCH_BEFORE) | | | |"
  socket_rows "$FPDSCAN_BENCH_BEFORE"
fi
