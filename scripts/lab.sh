#!/bin/sh
# A lab of many detector hosts: N network namespaces, each with one simulated detector
# (fpdsim), and a scanner namespace, all joined by one Linux bridge. The bridge and every link
# live in namespaces that the lab makes, so nothing of it touches the machine's own interfaces
# and nothing the lab sends can leave it.
#
# Usage (as root):
#   scripts/lab.sh up N             make the lab with N detectors, 1 to 250
#   scripts/lab.sh scan [OPTIONS]   run fpdscan in the scanner namespace with OPTIONS
#                                   (--from 10.77.0.1 unless OPTIONS name --from)
#   scripts/lab.sh status           list the detectors of the lab that is up
#   scripts/lab.sh down             remove every namespace, link and process of the lab, also
#                                   after an up that stopped halfway
#
# Layout (all addresses in 10.77.0.0/16):
#   PREFIX-core  the bridge br0 and the bridge end of every host's veth pair: s0 for the
#                scanner, dK for detector K; no address
#   PREFIX-scan  eth0 10.77.0.1/16; fpdscan runs here
#   PREFIX-dK    eth0 10.77.H.L/16 with H = K / 200 + 1 and L = K % 200 + 10 (detector 1 is
#                10.77.1.11, detector 250 is 10.77.2.60); fpdsim answers from that address
# Detector K (1-based) plays, by (K - 1) % 8: gen 4 serial13; gen 5 serial19 asking for
# acknowledgement; gen 4 config256; gen 5 config512 long layout with a 19-character serial;
# gen 5 serial13; gen 4 serial19; gen 5 config256 long layout; gen 4 config512 (13). Layouts
# are short unless named. Serials are LAB followed by K padded to 13 or 19 characters; product
# codes cycle 229, 111, 146; the configuration byte is K % 256.
#
# Environment:
#   FPDLAB_PREFIX      prefix of the namespace names (default fpdlab); labs with different
#                      prefixes coexist
#   FPDLAB_STATE_DIR   state directory: pids, namespaces, detector table, fpdsim logs
#                      (default /run/PREFIX)
#   FPDSCAN_BUILD_DIR  build whose tools/fpdsim/fpdsim and tools/fpdscan/fpdscan are used
#                      (default build/normal)
#   FPDLAB_FPDSIM, FPDLAB_FPDSCAN  the two programs, overriding the build directory
#   FPDLAB_DURATION    the longest life of each fpdsim, seconds (default 86400); down ends
#                      them sooner
#
# Namespaces are named ones (ip netns), kept under /run/netns. Where /run/netns cannot be
# written, run the lab in a private mount namespace with a /run of its own:
#   unshare --mount --propagation private sh -c 'mount -t tmpfs lab /run && scripts/lab.sh ...'
# (the lab then lives as long as that shell; end it with down before the shell exits).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${FPDLAB_PREFIX:-fpdlab}
state=${FPDLAB_STATE_DIR:-/run/$prefix}
build=${FPDSCAN_BUILD_DIR:-$root/build/normal}
sim=${FPDLAB_FPDSIM:-$build/tools/fpdsim/fpdsim}
scanner=${FPDLAB_FPDSCAN:-$build/tools/fpdscan/fpdscan}
duration=${FPDLAB_DURATION:-86400}
core="$prefix-core"
scan_ns="$prefix-scan"
scanner_address=10.77.0.1
max_detectors=250

die() { echo "lab: $*" >&2; exit 1; }
usage() { sed -n '/^# Usage/,/^# Layout/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
help() { sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0; }

case $prefix in
  *[!A-Za-z0-9_-]* | "" | -*) die "FPDLAB_PREFIX '$prefix' must be letters, digits, _ or -" ;;
esac

detector_ns() { echo "$prefix-d$1"; }
detector_address() { echo "10.77.$(($1 / 200 + 1)).$(($1 % 200 + 10))"; }

# Prints "gen variant layout serial_length ack" for detector $1.
detector_kind() {
  case $((($1 - 1) % 8)) in
    0) echo "4 serial13 short 13 0" ;;
    1) echo "5 serial19 short 19 1" ;;
    2) echo "4 config256 short 13 0" ;;
    3) echo "5 config512 long 19 0" ;;
    4) echo "5 serial13 short 13 0" ;;
    5) echo "4 serial19 short 19 0" ;;
    6) echo "5 config256 long 13 0" ;;
    7) echo "4 config512 short 13 0" ;;
  esac
}

detector_serial() {  # K, length
  printf 'LAB%0*d\n' $(($2 - 3)) "$1"
}

# Namespaces of this lab: those recorded in the state and those that exist by the lab's names.
lab_namespaces() {
  {
    [ -f "$state/namespaces" ] && cat "$state/namespaces"
    ip netns list 2>/dev/null | awk '{print $1}' |
      grep -E "^$prefix-(core|scan|d[0-9]+)\$" || true
  } | sort -u
}

lab_is_up() { [ -f "$state/up" ]; }

require_root() { [ "$(id -u)" = 0 ] || die "needs root (network namespaces and a bridge)"; }

new_namespace() {
  echo "$1" >>"$state/namespaces"  # recorded first, so that down finds a half-made one
  ip netns add "$1"
  ip -n "$1" link set lo up
}

# Joins namespace $1 to the bridge: veth end $2 in the core, eth0 with address $3 in $1.
attach_host() {
  ip -n "$core" link add "$2" type veth peer name eth0 netns "$1"
  ip -n "$core" link set "$2" master br0 up
  ip -n "$1" addr add "$3/16" dev eth0
  ip -n "$1" link set eth0 up
}

cmd_up() {
  [ $# -eq 1 ] || usage
  count=$1
  case $count in '' | *[!0-9]*) die "N must be a number from 1 to $max_detectors" ;; esac
  [ "$count" -ge 1 ] && [ "$count" -le "$max_detectors" ] ||
    die "N must be a number from 1 to $max_detectors"
  case $duration in '' | *[!0-9.]*) die "FPDLAB_DURATION '$duration' is not a number of seconds" ;; esac
  [ -x "$sim" ] || die "no fpdsim at $sim (build it, or set FPDSCAN_BUILD_DIR or FPDLAB_FPDSIM)"
  if lab_is_up || [ -n "$(lab_namespaces)" ]; then
    die "a lab with prefix $prefix exists; run '$0 down' first"
  fi
  mkdir -p /run/netns 2>/dev/null && [ -w /run/netns ] ||
    die "/run/netns cannot be written; see the head of $0 for a private /run"
  mkdir -p "$state"
  : >"$state/namespaces"
  : >"$state/pids"
  : >"$state/detectors.new"

  # Whatever stops the up halfway, the lab's pieces go again.
  trap 'echo "lab: up failed; removing what it made" >&2; cmd_down >&2' EXIT

  new_namespace "$core"
  ip -n "$core" link add br0 type bridge
  ip -n "$core" link set br0 up
  new_namespace "$scan_ns"
  attach_host "$scan_ns" s0 "$scanner_address"

  k=1
  while [ "$k" -le "$count" ]; do
    ns=$(detector_ns "$k")
    address=$(detector_address "$k")
    # shellcheck disable=SC2046 # the kind is five words
    set -- $(detector_kind "$k")
    gen=$1 variant=$2 layout=$3 serial=$(detector_serial "$k" "$4") ack=$5
    case $((k % 3)) in 0) product=229 ;; 1) product=111 ;; *) product=146 ;; esac
    config=$((k % 256))
    new_namespace "$ns"
    attach_host "$ns" "d$k" "$address"
    spec="addr=$address,gen=$gen,variant=$variant,layout=$layout,product=$product"
    spec="$spec,serial=$serial,config=$config"
    [ "$gen" = 5 ] && spec="$spec,ack=$ack"
    ip netns exec "$ns" "$sim" --quiet --duration "$duration" \
      --ready-file "$state/d$k.ready" --detector "$spec" \
      </dev/null >"$state/d$k.log" 2>&1 &
    echo "$!" >>"$state/pids"
    echo "$k $ns $address $gen $variant $layout $product $serial $config" >>"$state/detectors.new"
    k=$((k + 1))
  done

  # Every simulator binds its socket within a few seconds at most, also under a sanitizer.
  waited=0
  k=1
  while [ "$k" -le "$count" ]; do
    if [ -s "$state/d$k.ready" ]; then
      k=$((k + 1))
      continue
    fi
    pid=$(sed -n "${k}p" "$state/pids")
    kill -0 "$pid" 2>/dev/null || { cat "$state/d$k.log" >&2; die "fpdsim of detector $k ended"; }
    waited=$((waited + 1))
    [ "$waited" -le 600 ] || die "fpdsim of detector $k is not ready after 30 s"
    sleep 0.05
  done

  mv "$state/detectors.new" "$state/detectors"
  echo "$count" >"$state/up"
  trap - EXIT
  echo "lab $prefix up: scanner $scanner_address in $scan_ns, $count detectors" \
    "$(detector_address 1) .. $(detector_address "$count") on bridge br0 in $core"
  echo "state in $state"
}

cmd_scan() {
  lab_is_up || die "no lab with prefix $prefix is up; run '$0 up N' first"
  [ -x "$scanner" ] || die "no fpdscan at $scanner (set FPDSCAN_BUILD_DIR or FPDLAB_FPDSCAN)"
  from="--from $scanner_address"
  for arg in "$@"; do
    case $arg in --from | --from=*) from="" ;; esac
  done
  # shellcheck disable=SC2086
  exec ip netns exec "$scan_ns" "$scanner" $from "$@"
}

cmd_status() {
  lab_is_up || die "no lab with prefix $prefix is up"
  echo "lab $prefix: scanner $scanner_address in $scan_ns; $(cat "$state/up") detectors"
  format='%-4s %-18s %-12s %-4s %-10s %-6s %-8s %-20s %-7s %s\n'
  # shellcheck disable=SC2059 # one format for the head and the rows
  printf "$format" K NAMESPACE ADDRESS GEN VARIANT LAYOUT PRODUCT SERIAL CONFIG FPDSIM
  while read -r k ns address gen variant layout product serial config; do
    pid=$(sed -n "${k}p" "$state/pids")
    running="ended"
    kill -0 "$pid" 2>/dev/null && running="pid $pid"
    # shellcheck disable=SC2059
    printf "$format" "$k" "$ns" "$address" "$gen" "$variant" "$layout" "$product" "$serial" \
      "$config" "$running"
  done <"$state/detectors"
}

# Ends the lab's simulators by their recorded pids: only a process whose command line names
# this lab's state directory is one of them.
stop_simulators() {
  [ -f "$state/pids" ] || return 0
  alive=""
  for pid in $(cat "$state/pids"); do
    if { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF -- "--ready-file $state/"; then
      kill "$pid" 2>/dev/null && alive="$alive $pid"
    fi
  done
  tries=0
  while [ -n "$alive" ] && [ "$tries" -lt 40 ]; do
    still=""
    for pid in $alive; do kill -0 "$pid" 2>/dev/null && still="$still $pid"; done
    alive=$still
    [ -z "$alive" ] || sleep 0.05
    tries=$((tries + 1))
  done
  for pid in $alive; do kill -KILL "$pid" 2>/dev/null || true; done
}

cmd_down() {
  stop_simulators
  removed=0
  for ns in $(lab_namespaces); do
    # Anything still running inside a lab namespace (a scan, a shell) was started into it;
    # the namespace and its links go only once it ends.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    if ip netns del "$ns" 2>/dev/null; then removed=$((removed + 1)); fi
  done
  # Removing the namespaces removes every link: the bridge and both ends of each veth pair.
  if [ -d "$state" ]; then
    rm -f "$state/namespaces" "$state/pids" "$state/detectors" "$state/detectors.new" \
      "$state/up" "$state"/d*.ready "$state"/d*.log
    rmdir "$state" 2>/dev/null || echo "lab: $state holds files the lab did not make; kept" >&2
  fi
  echo "lab $prefix down: $removed namespaces removed"
}

# A signal ends the script through its exit path, so that a half-made lab is removed.
trap 'exit 130' INT TERM HUP

[ $# -ge 1 ] || usage
command=$1
shift
case $command in
  up) require_root; cmd_up "$@" ;;
  scan) require_root; cmd_scan "$@" ;;
  status) require_root; cmd_status ;;
  down) require_root; [ $# -eq 0 ] || usage; cmd_down ;;
  -h | --help | help) help ;;
  *) usage ;;
esac
