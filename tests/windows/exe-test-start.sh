# Sourced by the tests of the .exe programs with their arguments "WINE_RUN_COMMAND... --
# ARGS...": refuses to go on outside a network namespace that the runner made
# (scripts/in-netns.sh), sets $runner to the Wine command and leaves ARGS as "$@".
here=$(readlink /proc/self/ns/net)
if [ -z "${FPDSCAN_OUTER_NETNS:-}" ] || [ "$here" = "$FPDSCAN_OUTER_NETNS" ]; then
  echo "$(basename "$0"): not inside a network namespace of its own; refusing" >&2
  exit 1
fi
runner=""
while [ "$1" != "--" ]; do runner="$runner $1"; shift; done
shift
