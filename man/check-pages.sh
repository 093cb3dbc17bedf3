#!/bin/sh
# Renders every manual page in DIR with groff's warnings all on, and with man -l where man
# is installed; any warning, or a page that renders empty, fails. Exit 77 without groff.
set -u
dir=${1:?usage: check-pages.sh DIR}
if ! command -v groff >/dev/null 2>&1; then
  echo "SKIP: groff is not installed (scripts/deps.sh installs it)"
  exit 77
fi
status=0
count=0
for page in "$dir"/*.1; do
  [ -e "$page" ] || continue
  count=$((count + 1))
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: groff warns about $page:"; echo "$warnings"; status=1
  fi
  if command -v man >/dev/null 2>&1; then
    out=$(mktemp)
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$out")
    if [ -n "$warnings" ]; then
      echo "FAIL: man -l warns about $page:"; echo "$warnings"; status=1
    elif [ ! -s "$out" ]; then
      echo "FAIL: man -l renders $page empty"; status=1
    fi
    rm -f "$out"
  fi
  [ "$status" = 0 ] && echo "ok   $(basename "$page")"
done
if [ "$count" = 0 ]; then
  echo "FAIL: no manual page in $dir"
  exit 1
fi
exit "$status"
