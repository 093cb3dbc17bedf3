#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# in build/fuzz and runs each for SECONDS (default 60). Each target starts from its seed
# corpus fuzz/corpus/<name>; what it finds goes to build/fuzz/corpus/<name>, the tree's corpus
# is only read. A crash leaves its input in build/fuzz/artifacts/ and fails the script.
# For long runs, FPDSCAN_FUZZ_WORKERS=W runs W workers per target side by side on the one
# corpus, and FPDSCAN_FUZZ_RUNS=N ends a target after N executions in all (split among its
# workers; SECONDS then only caps the time). Each target prints its executions, summed over
# the workers, and the coverage its workers reached.
# Usage: scripts/fuzz.sh [SECONDS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${FPDSCAN_JOBS:-$(nproc 2>/dev/null || echo 2)}
case $seconds in ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac
command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed (scripts/deps.sh)" >&2; exit 1; }

dir="$root/build/fuzz"
mkdir -p "$dir"
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
  rm -rf "$dir"
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DFPDSCAN_BUILD_FUZZ=ON -DFPDSCAN_SANITIZE=address -DFPDSCAN_BUILD_TESTS=OFF \
  -DFPDSCAN_BUILD_BENCH=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/artifacts"
workers=${FPDSCAN_FUZZ_WORKERS:-1}
runs=${FPDSCAN_FUZZ_RUNS:-}
case $workers in ''|*[!0-9]*|0) echo "fuzz: FPDSCAN_FUZZ_WORKERS must be a positive count" >&2; exit 2 ;; esac
case $runs in *[!0-9]*) echo "fuzz: FPDSCAN_FUZZ_RUNS must be a count" >&2; exit 2 ;; esac
found=0
for fuzzer in "$dir"/fuzz/*_fuzzer; do
  [ -x "$fuzzer" ] || continue
  found=1
  name=$(basename "$fuzzer" _fuzzer)
  seeds="$root/fuzz/corpus/$name"
  work="$dir/corpus/$name"
  mkdir -p "$work"
  limit=""
  [ -n "$runs" ] && limit="-runs=$(( (runs + workers - 1) / workers ))"
  echo "=== fuzz $name for ${seconds}s${runs:+ or $runs executions}, $workers worker(s)"
  pids=""
  w=1
  while [ "$w" -le "$workers" ]; do
    # shellcheck disable=SC2086  # $limit is one option or none
    "$fuzzer" "$work" "$seeds" -max_total_time="$seconds" $limit -max_len=8192 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" \
      >"$dir/$name.$w.log" 2>&1 &
    pids="$pids $!"
    w=$((w + 1))
  done
  failed=0
  for pid in $pids; do wait "$pid" || failed=1; done
  if [ "$failed" = 1 ]; then
    for log in "$dir/$name".*.log; do
      grep -q -E 'ERROR|SUMMARY|deadly signal|Timeout|out-of-memory' "$log" && tail -n 60 "$log"
    done
    echo "=== fuzz $name: FAILED" >&2
    exit 1
  fi
  cat "$dir/$name".[0-9]*.log | awk -v name="$name" '
    /^stat::number_of_executed_units/ { runs += $2 }
    /^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)/ {
      for (i = 1; i < NF; i++) {
        if ($i == "cov:" && $(i + 1) + 0 > cov) cov = $(i + 1) + 0
        if ($i == "ft:" && $(i + 1) + 0 > ft) ft = $(i + 1) + 0
      }
    }
    END { printf "=== fuzz %s: %d executions, coverage %d, features %d\n", name, runs, cov, ft }'
done
[ "$found" = 1 ] || { echo "fuzz: no fuzz target was built" >&2; exit 1; }
echo "=== fuzz: no target failed"
