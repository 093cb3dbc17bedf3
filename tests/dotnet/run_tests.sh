#!/bin/sh
# Runs a Mono program of the C# binding's tests inside a network namespace of its own.
# Usage: run_tests.sh PROGRAM.exe [arguments...]
# Exit status: the program's; 1 when Mono is missing (naming its Debian package); 77 (skipped)
# when no network namespace can be made here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  command -v mono >/dev/null ||
    { echo "FAIL: mono is not installed (Debian: mono-runtime, with mono-devel to build)" >&2; exit 1; }
  exec "$here/../../scripts/in-netns.sh" "$0" --inside "$@"
fi
shift
exec mono --debug "$@"
