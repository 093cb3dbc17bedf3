#!/bin/sh
# Demo on simulated detectors: builds the project, starts three simulated detectors on the
# loopback addresses 127.0.0.2-4 (generations 4 and 5; a short serial reply, a long serial
# reply and a configuration reply), points the stand-in USB library at two detectors and a
# camera (which a scan skips), and runs
#   fpdscan --from 127.0.0.1 --usb --timeout 1.5
# or, given one, COMMAND [ARGS] instead, with fpdscan and fpdsim first in PATH:
#   scripts/demo.sh fpdscan -f 127.0.0.1 --json -t 1
# Everything it starts is stopped again. It runs inside a network namespace of its own where
# one can be made, so nothing it sends can reach a real network; otherwise it stays on
# loopback: the scan is sent from 127.0.0.1 only, the simulators listen on lo only, and a
# COMMAND is refused.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FPDSCAN_BUILD_DIR:-$root/build/normal}

jobs=${FPDSCAN_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Step lines go to stderr, so that a command's own output can be piped on (| jq).
step() { echo "==> $*" >&2; }

if [ "${1:-}" != "--run" ]; then
  case ${1:-} in -*) echo "usage: scripts/demo.sh [COMMAND [ARGS]]" >&2; exit 2 ;; esac
  step "checking the Debian packages the build needs (scripts/deps.sh)"
  "$root/scripts/deps.sh"
  mkdir -p "$root/build"
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    rm -rf "$build"
  fi
  shown=${build#"$root"/}  # relative to the checkout where it lies inside
  step "configuring $shown (CMake, Ninja, RelWithDebInfo; $jobs build jobs; logs in $shown.*.log)"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
  : >"$build.demo-build.log"
  build_target() {  # target, what it is
    step "building $2"
    cmake --build "$build" -j "$jobs" --target "$1" >>"$build.demo-build.log" 2>&1 ||
      { tail -40 "$build.demo-build.log"; exit 1; }
  }
  build_target fpdscan "the library libfpdscan.so"
  build_target fpdscan_cli "the command fpdscan"
  build_target fpdsim "the detector simulator fpdsim"
  build_target fake_morvane "the stand-in USB library libMorvane.so"
  step "entering a network namespace of its own (scripts/in-netns.sh)"
  set +e
  FPDSCAN_BUILD_DIR="$build" "$root/scripts/in-netns.sh" "$0" --run "$@"
  rc=$?
  set -e
  if [ "$rc" = 77 ] && [ $# -gt 0 ]; then
    # A command of the user's own might send from every adapter: only inside a namespace.
    echo "demo: no network namespace can be made here, so '$*' is not run" >&2
    exit 77
  fi
  if [ "$rc" = 77 ]; then
    step "no network namespace can be made: running on loopback in this namespace"
    exec env FPDSCAN_BUILD_DIR="$build" "$0" --run "$@"
  fi
  exit "$rc"
fi

shift
sim="$build/tools/fpdsim/fpdsim"
scan="$build/tools/fpdscan/fpdscan"
state=$(mktemp -d)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$state"
}
trap cleanup EXIT INT TERM

# Outside a namespace of its own (the fallback, or --run started by hand) the simulators
# answer on lo only, and a command of the user's own, which might send from every adapter,
# is not run.
only_lo=""
if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] || [ "$(readlink /proc/self/ns/net)" = "$FPDSCAN_OUTER_NETNS" ]; then
  only_lo="--interface lo"
  if [ $# -gt 0 ]; then
    echo "demo: not in a network namespace of its own, so '$*' is not run" >&2
    exit 77
  fi
fi

start_sim() {  # name, detector spec
  # shellcheck disable=SC2086
  "$sim" --quiet --duration 30 --ready-file "$state/$1.ready" $only_lo --detector "$2" &
  pids="$pids $!"
}
step "starting three simulated detectors (fpdsim) on 127.0.0.2, 127.0.0.3 and 127.0.0.4"
start_sim gen4-short "addr=127.0.0.2,gen=4,variant=serial13,product=229,serial=DEMO4SHORT001"
start_sim gen5-long "addr=127.0.0.3,gen=5,variant=serial19,product=111,serial=DEMO5LONG0000000019,ack=1"
start_sim gen5-config "addr=127.0.0.4,gen=5,variant=config512,layout=long,product=146,serial=DEMO5CONFIG01,config=7"
for name in gen4-short gen5-long gen5-config; do
  i=0
  while [ ! -s "$state/$name.ready" ]; do
    i=$((i + 1))
    [ "$i" -gt 100 ] && { echo "simulator $name did not start" >&2; exit 1; }
    sleep 0.05
  done
done
step "three simulated detectors listening: 127.0.0.2 (gen 4), 127.0.0.3 (gen 5), 127.0.0.4 (gen 5)"
step "pointing the stand-in USB library at two detectors and a camera"
FAKE_MORVANE_DEVICES="vornC-100 mobile;vorn4 wide;camera"
LD_LIBRARY_PATH="$build/fake-usb${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
PATH="$build/tools/fpdscan:$build/tools/fpdsim:$PATH"
export FAKE_MORVANE_DEVICES LD_LIBRARY_PATH PATH
set +e
if [ $# -gt 0 ]; then
  step "running $*"
  echo >&2
  "$@"
else
  step "scanning from 127.0.0.1 and USB"
  echo >&2
  echo "\$ fpdscan --from 127.0.0.1 --usb --timeout 1.5" >&2
  "$scan" --from 127.0.0.1 --usb --timeout 1.5
fi
rc=$?
set -e
exit "$rc"
