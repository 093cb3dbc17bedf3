#!/bin/sh
# Checks that the shared library exports exactly its two C entry points.
set -eu
lib=$1
got=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
want="CreateScannerObj DestroyScannerObj "
if [ "$got" != "$want" ]; then
  echo "exported symbols of $lib: '$got'; expected '$want'" >&2
  exit 1
fi
echo "exports ok: $got"
