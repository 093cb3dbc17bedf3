#!/bin/sh
# Runs examples/two-adapters.sh with the sorted scan and the JSON scan of the off-subnet
# detector that tools/fpdscan/README.md shows and compares what fpdscan prints with that text,
# line by line (the elapsed time and reply times aside), so the documented output cannot drift from the
# program's.
# Usage: two_adapters_test.sh BUILD_DIR     Exit status: 0 passed, 1 failed, 77 skipped.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# check COMMAND: the documented block of COMMAND against a run of it.
check() {
  command=$1
  # The block under "$ examples/two-adapters.sh COMMAND", up to the blank line.
  sed -n "/^    \$ examples\/two-adapters.sh $command\$/,/^\$/p" "$root/tools/fpdscan/README.md" |
    sed '1d; /^$/d; s/^    //' >"$work/documented"
  [ -s "$work/documented" ] || { echo "FAIL: no '$command' example in tools/fpdscan/README.md"; exit 1; }
  # With JSON, stdout holds the records alone; warnings and the JSON summary go to stderr.
  case " $command " in
    *" -j "*) err='^fpdscan: \|^{"schema":"fpdscan-summary/' ;;
    *) err='^fpdscan: ' ;;
  esac
  grep -v "$err" "$work/documented" >"$work/documented.out" || true
  grep "$err" "$work/documented" >"$work/documented.err" || true

  set +e
  # shellcheck disable=SC2086
  FPDSCAN_BUILD_DIR="$build" "$root/examples/two-adapters.sh" $command >"$work/out" 2>"$work/err"
  rc=$?
  set -e
  [ "$rc" = 77 ] && { cat "$work/err" >&2; exit 77; }
  [ "$rc" = 0 ] || { echo "FAIL: exit status $rc"; cat "$work/err"; status=1; }
  elapsed='s/ in [0-9.]* s/ in T s/; s/"time":"[^"]*"/"time":"T"/g; s/"seconds":[0-9.]*/"seconds":T/'
  for stream in out err; do
    sed "$elapsed" "$work/documented.$stream" >"$work/want.$stream"
    sed "$elapsed" "$work/$stream" >"$work/got.$stream"
    diff -u "$work/want.$stream" "$work/got.$stream" || { echo "FAIL: std$stream differs"; status=1; }
  done
}
check "fpdscan -t 1 --sort address"
check "fpdscan -t 1 -j -F serial=OTHERSITE0001"
exit "$status"
