#!/bin/sh
# Checks that a shared library exports exactly the given symbols, each as the default version
# of the node FPDSCAN_1.0 (the version scripts src/fpdscan.map and src/capi/fpdscan_c.map);
# without symbols, the two C entry points of libfpdscan.
# Usage: scripts/check-exports.sh LIBRARY [SYMBOL...]
set -eu
lib=$1
shift
[ $# -gt 0 ] || set -- CreateScannerObj DestroyScannerObj
node=FPDSCAN_1.0
# nm lists the version node itself as an absolute symbol; the exports are the others.
all=$(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sort)
got=$(printf '%s\n' "$all" | sed 's/@.*//' | tr '\n' ' ')
want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$got" != "$want" ]; then
  echo "exported symbols of $lib: '$got'; expected '$want'" >&2
  exit 1
fi
unversioned=$(printf '%s\n' "$all" | grep -v "@@$node\$" | tr '\n' ' ' || true)
if [ -n "$unversioned" ]; then
  echo "exports of $lib not at the default version $node: $unversioned" >&2
  exit 1
fi
echo "exports ok ($node): $got"
