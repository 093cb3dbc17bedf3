#!/bin/sh
# Runs a command inside a network namespace of its own, with only lo up, so that nothing it
# sends can reach a real network. The namespace it started from is recorded in
# FPDSCAN_OUTER_NETNS; fixtures that send refuse to run when theirs is the same.
# Exit code 77 (a skip for ctest) when no namespace can be made here.
set -eu
if [ "${1:-}" = "--inside" ]; then
  shift
  here=$(readlink /proc/self/ns/net)
  if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] || [ "$here" = "$FPDSCAN_OUTER_NETNS" ]; then
    echo "in-netns: not inside a fresh network namespace; refusing to run $*" >&2
    exit 1
  fi
  ip link set lo up
  exec "$@"
fi

FPDSCAN_OUTER_NETNS=$(readlink /proc/self/ns/net)
export FPDSCAN_OUTER_NETNS
if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net -- "$0" --inside "$@"
elif unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net -- "$0" --inside "$@"
fi
echo "SKIP: no network namespace can be made here (needs root, or unprivileged user" \
     "namespaces); network tests never run outside one" >&2
exit 77
