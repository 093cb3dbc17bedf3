#!/bin/sh
# Checks that a shared library exports exactly the given symbols; without symbols, the two C
# entry points of libfpdscan.
# Usage: scripts/check-exports.sh LIBRARY [SYMBOL...]
set -eu
lib=$1
shift
[ $# -gt 0 ] || set -- CreateScannerObj DestroyScannerObj
got=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$got" != "$want" ]; then
  echo "exported symbols of $lib: '$got'; expected '$want'" >&2
  exit 1
fi
echo "exports ok: $got"
