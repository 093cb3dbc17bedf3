#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# in build/fuzz and runs each for SECONDS (default 60). Each target starts from its seed
# corpus fuzz/corpus/<name>; what it finds goes to build/fuzz/corpus/<name>, the tree's corpus
# is only read. A crash leaves its input in build/fuzz/artifacts/ and fails the script.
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
found=0
for fuzzer in "$dir"/fuzz/*_fuzzer; do
  [ -x "$fuzzer" ] || continue
  found=1
  name=$(basename "$fuzzer" _fuzzer)
  seeds="$root/fuzz/corpus/$name"
  work="$dir/corpus/$name"
  mkdir -p "$work"
  echo "=== fuzz $name for ${seconds}s"
  "$fuzzer" "$work" "$seeds" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" \
    >"$dir/$name.log" 2>&1 || { tail -n 60 "$dir/$name.log"; echo "=== fuzz $name: FAILED" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$dir/$name.log" || true
done
[ "$found" = 1 ] || { echo "fuzz: no fuzz target was built" >&2; exit 1; }
echo "=== fuzz: no target failed"
