# Helpers of the install, package and wheel tests, sourced by them. `run_logged` and
# `start_fpdsim` keep their files in $work, which the test sets first.

fail() { echo "FAIL: $*" >&2; exit 1; }

# The part of a test that scans runs only inside the namespace scripts/in-netns.sh made.
refuse_outside_own_netns() {
  if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] ||
     [ "$(readlink /proc/self/ns/net)" = "$FPDSCAN_OUTER_NETNS" ]; then
    echo "FAIL: --run belongs inside scripts/in-netns.sh; refusing to scan here" >&2
    exit 1
  fi
}

# run_logged NAME COMMAND...: the command's output goes to $work/NAME.log, shown if it fails.
run_logged() {
  log="$work/$1.log"
  shift
  rc=0
  "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$log" >&2; fail "$* (status $rc)"; }
}

# start_fpdsim WHAT FPDSIM ARGUMENTS...: starts fpdsim for 30 s and waits (10 s at most) until
# it serves; sim_pid is its process, ended when the test exits. WHAT names it in the failure.
start_fpdsim() {
  what=$1
  shift
  sim=$1
  shift
  "$sim" --quiet --duration 30 --ready-file "$work/sim.ready" "$@" &
  sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT
  i=0
  until [ -s "$work/sim.ready" ]; do
    i=$((i + 1))
    [ "$i" -le 200 ] && kill -0 "$sim_pid" 2>/dev/null ||
      { echo "FAIL: $what did not get ready" >&2; exit 1; }
    sleep 0.05
  done
}
