#!/bin/sh
# The whole test suite: a normal build, one with AddressSanitizer and UndefinedBehaviorSanitizer,
# one with ThreadSanitizer, and the Windows x64 build (mingw-w64) run under Wine. Each build has
# its own directory under build/. Network tests run each in a network namespace of its own
# (scripts/in-netns.sh). Two more builds only compile, warnings being errors: "release" (GCC,
# Release) and "clang" (clang, Debug). "fuzz" runs each fuzz target for FPDSCAN_FUZZ_SECONDS
# (default 30) when clang is installed; the seed corpora replay as ordinary tests in every build.
# Usage: scripts/test.sh [normal|asan|tsan|windows|release|clang|fuzz ...]   (default: all seven)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
builds=${*:-normal asan tsan windows release clang fuzz}
case " $builds " in
  *" windows "*) "$root/scripts/deps.sh" windows ;;
  *) "$root/scripts/deps.sh" ;;
esac

# FPDSCAN_JOBS caps the parallel compile and test jobs (default: one per core).
jobs=${FPDSCAN_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Any sanitizer report fails the test that produced it.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

for build in $builds; do
  type=RelWithDebInfo compiler="" run_tests=1
  case $build in
    normal) sanitize="" ;;
    asan) sanitize=address ;;
    tsan) sanitize=thread ;;
    windows) sanitize="" ;;
    release) sanitize="" type=Release run_tests=0 ;;
    clang) sanitize="" type=Debug compiler=clang++ run_tests=0 ;;
    fuzz)
      if command -v clang++ >/dev/null; then
        FPDSCAN_JOBS=$jobs "$root/scripts/fuzz.sh" "${FPDSCAN_FUZZ_SECONDS:-30}"
      else
        echo "=== fuzz: skipped, clang++ is not installed"
      fi
      continue ;;
    *) echo "unknown build '$build' (normal, asan, tsan, windows, release, clang, fuzz)" >&2
       exit 2 ;;
  esac
  dir="$root/build/$build"
  mkdir -p "$root/build"
  # A directory configured with another generator cannot be reused.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  echo "=== $build build ($dir)"
  cross=""
  if [ "$build" = windows ]; then
    cross="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchain-mingw-w64-x86_64.cmake"
    # Every run starts from a fresh Wine prefix (scripts/wine-run.sh makes it).
    rm -rf "$dir/wineprefix" "$dir/wineprefix.tmp" "$dir"/wineprefix.netns.*
  fi
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" $cross \
    ${compiler:+-DCMAKE_CXX_COMPILER=$compiler} \
    -DFPDSCAN_SANITIZE="$sanitize" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs"
  if [ "$run_tests" = 0 ]; then
    echo "=== $build build: compiled without warnings"
    continue
  fi
  status=0
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300) || status=$?
  if [ "$build" = windows ] && [ -d "$dir/wineprefix" ]; then
    WINEPREFIX="$dir/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
  [ "$status" = 0 ] || exit "$status"
  echo "=== $build build: all tests passed"
done
