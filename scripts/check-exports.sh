#!/bin/sh
# Checks that a shared library exports exactly the given symbols, each as the default version
# of its node (the version scripts src/fpdscan.map and src/capi/fpdscan_c.map): FPDSCAN_1.0,
# or the node named by the last --node before it; without symbols, the two C entry points of
# libfpdscan.
# Usage: scripts/check-exports.sh LIBRARY [SYMBOL... [--node NODE SYMBOL...]...]
set -eu
lib=$1
shift
[ $# -gt 0 ] || set -- CreateScannerObj DestroyScannerObj
node=FPDSCAN_1.0
want=""
while [ $# -gt 0 ]; do
  if [ "$1" = --node ]; then
    node=$2
    shift 2
    continue
  fi
  want="$want$1@@$node
"
  shift
done
want=$(printf '%s' "$want" | sort | tr '\n' ' ')
# nm lists the version nodes themselves as absolute symbols; the exports are the others.
got=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sort | tr '\n' ' ')
if [ "$got" != "$want" ]; then
  echo "exported symbols of $lib: '$got'; expected '$want'" >&2
  exit 1
fi
echo "exports ok: $got"
