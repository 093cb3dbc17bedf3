#!/bin/sh
# Runs the Python package's tests with pytest inside a network namespace of its own.
# Usage: run_pytest.sh PYTHON [pytest arguments...]
# Exit status: pytest's, except that a run that collected no test fails (pytest's 5 becomes
# 1), and 77 (skipped) when no network namespace can be made here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  exec "$here/../../scripts/in-netns.sh" "$0" --inside "$@"
fi
python=$2
shift 2
"$python" -c 'import pytest' 2>/dev/null ||
  { echo "FAIL: $python has no pytest (Debian: python3-pytest)" >&2; exit 1; }
rc=0
PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -p no:cacheprovider --rootdir "$here" "$here" "$@" ||
  rc=$?
if [ "$rc" = 5 ]; then
  echo "FAIL: pytest collected no test" >&2
  exit 1
fi
exit "$rc"
