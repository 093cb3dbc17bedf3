#!/bin/sh
# Checks a PE DLL's tables with objdump -p: the exports are exactly the given names, in
# that order, with ordinals from 1 (a .def file fixes both), and the imports name only
# system DLLs, so that the DLL loads from a folder of its own without any MinGW runtime.
# Usage: check-dll-tables.sh OBJDUMP DLL NAME...
set -eu
objdump=$1
dll=$2
shift 2
dump=$("$objdump" -p "$dll")

# The name table lists "[index] name", the index being the ordinal less the base (1 here);
# sorted by index it must give the names in the order asked.
got=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | sort -n | cut -d' ' -f2 |
  tr '\n' ' ')
want="$* "
if [ "$got" != "$want" ]; then
  echo "exports of $dll by ordinal: '$got'; expected '$want'" >&2
  exit 1
fi
if ! printf '%s\n' "$dump" | grep -q 'Ordinal Base 1$'; then
  echo "the ordinals of $dll do not start at 1" >&2
  exit 1
fi
count=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*\[ *[0-9]*\] +base\[ *[0-9]*\].*/x/p' | wc -l)
if [ "$count" -ne $# ]; then
  echo "$dll has $count exports; expected $#" >&2
  exit 1
fi

# System DLLs: the Windows API, Winsock, the IP helper, and the C runtime the system ships
# (msvcrt, or the UCRT through its api-ms-win-crt-* sets).
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
bad=$(printf '%s\n' "$imports" | grep -viE '^(kernel32|ws2_32|iphlpapi|msvcrt|ucrtbase|advapi32|user32|mswsock|api-ms-win-[a-z0-9-]+)\.dll$' || true)
if [ -n "$bad" ]; then
  echo "$dll imports DLLs that are not the system's:" $bad >&2
  exit 1
fi
echo "exports ok, by ordinal from 1: $got; imports:" $imports
