#!/bin/bash
# The generated bash completion of fpdscan: it completes options, their listed values and the
# commands, and names exactly the long options that `fpdscan --help` documents, so that the
# option table, the help text and the completion cannot drift apart.
# Usage: bash_completion_test.sh COMPLETION_FILE FPDSCAN
set -u
completion=$1 fpdscan=$2
fail=0
# shellcheck disable=SC1090
. "$completion" || { echo "FAIL: $completion does not load in bash"; exit 1; }
complete -p fpdscan >/dev/null || { echo "FAIL: no completion registered for fpdscan"; exit 1; }

# expect "WORDS TO COMPLETE" "EXPECTED REPLIES": the last word is the one being completed.
expect() {
  read -r -a COMP_WORDS <<<"$1"
  case $1 in *" ") COMP_WORDS+=("") ;; esac
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _fpdscan
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$2" ]; then
    echo "FAIL: '$1' completes to '$got', not '$2'"
    fail=1
  fi
}
expect "fpdscan --js" "--json --json-array"
expect "fpdscan --no-" "--no-progress --no-header"
expect "fpdscan --sort " "address serial product"
expect "fpdscan -s se" "serial"
expect "fpdscan --generation " "0 4 5"
expect "fpdscan -F pro" "product="
expect "fpdscan --timeout " ""
expect "fpdscan -j d" "doctor"
expect "fpdscan " "doctor help"

table=$(grep -o -- "--[a-z][a-z-]*" "$completion" | sort -u)
help=$("$fpdscan" --help | grep -o -- "--[a-z][a-z-]*" | sort -u)
if [ "$table" != "$help" ]; then
  echo "FAIL: the completion and --help name different long options:"
  diff <(echo "$table") <(echo "$help")
  fail=1
fi
[ "$fail" = 0 ] && echo "the completion completes options, values and commands as --help lists them"
exit "$fail"
