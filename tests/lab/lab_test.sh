#!/bin/sh
# The lab at small scale: N detector hosts (default 20) and the scanner on one bridge, each in
# a namespace of its own; one scan from the scanner namespace must report each detector
# exactly once, with its own address and data.
# The whole test runs in a private mount and network namespace with a /run of its own: its
# namespaces, links and state are seen by nobody else, and a lab that a developer runs by
# hand is left alone.
# Usage: lab_test.sh FPDSIM FPDSCAN [N]
# Exit status: 0 passed, 1 failed, 77 skipped (not root, or no namespace can be made).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lab="$here/../../scripts/lab.sh"
skip() { echo "SKIP: $*" >&2; exit 77; }

if [ "${1:-}" != --inside ]; then
  [ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: $0 FPDSIM FPDSCAN [N]" >&2; exit 2; }
  [ "$(id -u)" = 0 ] || skip "the lab needs root"
  for tool in ip unshare mount python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
  unshare --mount --net --fork true 2>/dev/null ||
    skip "no private mount and network namespace can be made here"
  FPDLAB_TEST_OUTER="$(readlink /proc/self/ns/mnt) $(readlink /proc/self/ns/net)"
  export FPDLAB_TEST_OUTER
  # The new mount namespace gets a /run of its own, for the lab's /run/netns and state; the
  # mount is made by unshare's child itself, so it can never cover the caller's /run.
  exec unshare --mount --propagation private --net --fork -- \
    sh -c 'mount -t tmpfs fpdlab-test /run && exec "$0" --inside "$@"' "$0" "$@"
fi
shift
# The rest makes namespaces and links: only inside the namespaces made above.
for kind in mnt net; do
  case " ${FPDLAB_TEST_OUTER:-} " in
    "  " | *" $(readlink "/proc/self/ns/$kind") "*)
      echo "FAIL: not in the private $kind namespace of this test; refusing to go on" >&2
      exit 1 ;;
  esac
done
ip link set lo up
export FPDLAB_PREFIX="fpdlabtest$$" FPDLAB_FPDSIM="$1" FPDLAB_FPDSCAN="$2" FPDLAB_DURATION=240
count=${3:-20}
state="/run/$FPDLAB_PREFIX"
work=$(mktemp -d /run/lab-test.XXXXXX)
trap '"$lab" down >&2 || true' EXIT
trap 'exit 130' INT TERM HUP

"$lab" up "$count"

fail=0
link_names() { ip ${1:+-n "$1"} -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}' | sort; }
expect_links() {  # namespace (empty: this one), expected names...
  ns=$1
  shift
  got=$(link_names "$ns" | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || { echo "FAIL: links in ${ns:-the calling namespace}: $got; want $want"; fail=1; }
}
# Nothing in the namespace the lab was called from; the scanner has only its veth end; the
# core holds the bridge and the other ends, every one of them on the bridge.
expect_links "" lo
expect_links "$FPDLAB_PREFIX-scan" lo eth0
# shellcheck disable=SC2046 # one name per detector
expect_links "$FPDLAB_PREFIX-core" lo br0 s0 $(seq -f 'd%g' 1 "$count")
unbridged=$(ip -n "$FPDLAB_PREFIX-core" -o link show type veth | grep -vc ' master br0 ' || true)
[ "$unbridged" = 0 ] || { echo "FAIL: $unbridged veth ends in the core are not on br0"; fail=1; }

# One scan in both generations, as a field engineer runs it: every detector exactly once.
echo "\$ lab.sh scan --json --timeout 3"
rc=0
"$lab" scan --json --timeout 3 >"$work/scan.json" 2>"$work/scan.err" || rc=$?
cat "$work/scan.err"
[ "$rc" = 0 ] || { echo "FAIL: the scan exited with status $rc"; fail=1; }
python3 "$here/check_lab_scan.py" "$work/scan.json" "$state/detectors" || fail=1
python3 "$here/../schema/check_json.py" --expect record <"$work/scan.json" || fail=1
python3 "$here/../schema/check_json.py" --mixed --expect summary <"$work/scan.err" || fail=1
exit "$fail"
