#!/bin/sh
# fpdscan.exe doctor under Wine, in the namespace scripts/in-netns.sh made: an adapter on
# 10.77.10.0/24 and one with an automatic private address, the program's folder on PATH a
# second time, and once a Linux program holding UDP port 27999 without address reuse. The
# report speaks Windows only, lists each folder once, says who holds the port as far as the
# system tells it, and gives the firewall's rule.
# Usage: fpdscan_exe_doctor_test.sh WINE_RUN_COMMAND... -- FPDSCAN_EXE FAKE_USB_DIR
set -eu
. "$(dirname "$0")/exe-test-start.sh"
fpdscan_exe=$1
fake_usb=$2
command -v python3 >/dev/null || { echo "python3 is missing: install the Debian package python3" >&2; exit 1; }

work=$(mktemp -d)
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  ip link del fxd0 2>/dev/null || true
  ip link del fxd1 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

ip link add fxd0 type veth peer name fxd0p
ip addr add 10.77.10.1/24 dev fxd0
ip link add fxd1 type veth peer name fxd1p
ip addr add 169.254.7.9/16 dev fxd1
for l in fxd0 fxd0p fxd1 fxd1p; do ip link set "$l" up; done

exe_dir="Z:$(dirname "$fpdscan_exe")"
doctor() {
  # shellcheck disable=SC2086
  WINEPATH="$WINEPATH;$exe_dir;$1" $runner "$fpdscan_exe" doctor >"$work/raw" 2>"$work/err" \
    && status=0 || status=$?
  # The console's line ends are CR LF.
  tr -d '\r' <"$work/raw" >"$work/out"
  cat "$work/out" "$work/err"
}
check_common() {
  for word in LD_LIBRARY_PATH ldconfig /proc; do
    ! grep -q -- "$word" "$work/out" || fail "the report names $word"
  done
  # Each folder once: the folder of each "searched" line, in any case and either slash.
  sed -n 's/^     searched \(.*\) (\(the [^)]*\|PATH\)): .*$/\1/p' "$work/out" |
    tr 'A-Z/' 'a-z\\' | sed 's/\\*$//' | sort | uniq -d >"$work/twice"
  [ ! -s "$work/twice" ] || fail "folders listed twice: $(cat "$work/twice")"
  [ "$(grep -c "(the program's folder)" "$work/out")" = 1 ] || fail "no program's folder"
  grep -q '^ok   adapter "fxd0" {.*}: up, a scan sends from 10.77.10.1 mask 255.255.255.0$' \
    "$work/out" || fail "adapter fxd0"
  grep -q '^     adapter "fxd1" {.*}: up, a scan sends from 169.254.7.9 mask 255.255.0.0, an automatic private address (APIPA)' \
    "$work/out" || fail "APIPA adapter"
  grep -q '^ok   receive buffer of each send socket (replies to a scan): a request of 4194304 bytes was granted' \
    "$work/out" || fail "receive buffer"
  grep -q '^     UDP datagrams for a port no program had open: [0-9]' "$work/out" || fail "counters"
  # Wine's firewall object answers no profile: the rule is given.
  grep -q 'netsh advfirewall firewall add rule name="fpdscan UDP 27999" dir=in action=allow protocol=UDP localport=27999 .*profile=any$' \
    "$work/out" || fail "firewall rule"
}

# With the stand-in USB library on PATH, and the port free.
doctor "Z:$fake_usb"
check_common
[ "$status" = 0 ] || fail "exit status $status"
grep -q "^ok   no other program has UDP port 27999 open$" "$work/out" || fail "free port"
grep -q '^ok   Morvane.dll loads from .*Morvane.dll and has both entry points$' "$work/out" ||
  fail "USB library"
grep -q '^     searched .* (PATH): Morvane.dll is there$' "$work/out" || fail "library's folder"

# Without the library, and with the port held by a Linux program Wine knows no owner of.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 27999))
open(sys.argv[1], "w").close()
time.sleep(60)
' "$work/held" &
holder=$!
for _ in $(seq 100); do [ -f "$work/held" ] && break; sleep 0.05; done
[ -f "$work/held" ] || fail "the port holder did not start"
doctor "Z:$work"
check_common
[ "$status" = 1 ] || fail "exit status $status"
grep -q '^FIX  UDP port 27999 cannot be bound on 0.0.0.0 (error 100[14][38])' "$work/out" ||
  fail "bind"
grep -q '^FIX  UDP port 27999 is open on 0.0.0.0 in a process the system does not name (its table gives no owner)$' \
  "$work/out" || fail "holder"
grep -q '^warn Morvane.dll was not found: put it beside the program (.*) or add its folder to PATH, but not in the current folder' \
  "$work/out" || fail "USB advice"
echo "fpdscan.exe doctor speaks Windows"
