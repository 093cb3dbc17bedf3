"""Decodes a real scan with the Wireshark dissector and checks it field by field.

Inside a network namespace of its own (scripts/in-netns.sh), tcpdump captures lo while fpdscan
scans from 127.0.0.1 against fpdsim: every reply variant and layout, an acknowledged reply,
then one detector per malformation fpdsim can make. tshark decodes the capture with the
dissector; the test compares each request, reply and acknowledgement with what fpdsim logged
and with what fpdscan reported, so the dissector's drop verdicts agree with the scanner's.
Last, every truncation and thousands of mutations of the captured datagrams, and random
datagrams, must decode without a Lua error.

Exit status 77 (skip) when tshark or tcpdump is missing.
"""
import argparse
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pcap_file  # noqa: E402

SKIP = 77
CHECK_JSON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schema",
                          "check_json.py")

GOOD = [
    # address, keys, expected decoded fields
    ("127.0.0.2", "gen=4,variant=serial13,product=229,serial=KIT4SHORT0001",
     {"gen": "4", "variant_name": "short serial", "product": "229", "serial": "KIT4SHORT0001",
      "layout": "0xa5", "config": ""}),
    ("127.0.0.3", "gen=5,variant=serial19,product=111,serial=KIT5LONG00000000019,ack=1",
     {"gen": "5", "variant_name": "long serial", "product": "111",
      "serial": "KIT5LONG00000000019", "layout": "0xa5", "config": "", "ack_request": "1"}),
    ("127.0.0.4", "gen=5,variant=config256,layout=long,product=146,serial=KIT5CFG256001,config=7",
     {"gen": "5", "variant_name": "configuration 256", "product": "146",
      "serial": "KIT5CFG256001", "layout": "0x00", "config": "7", "block_size": "256",
      "ack_request": "0"}),
    ("127.0.0.5", "gen=5,variant=config512,product=229,serial=KIT5CFG512000000019,config=9",
     {"gen": "5", "variant_name": "configuration 512", "product": "229",
      "serial": "KIT5CFG512000000019", "layout": "0xa5", "config": "9", "block_size": "512"}),
    ("127.0.0.6",
     "gen=4,variant=config512,layout=0x12,product=65535,serial=KIT4CFG512LNG,config=255",
     {"gen": "4", "variant_name": "configuration 512", "product": "65535",
      "serial": "KIT4CFG512LNG", "layout": "0x12", "config": "255", "block_size": "512"}),
]

# malformation, extra keys, fragment of the drop reason (None: the scanner accepts it) and
# fragment of an expert message.
MALFORMED = [
    ("bad-prefix", "gen=4", "wrong prefix", None),
    ("bad-marker", "gen=5", "marker byte is 0x56, not 0x55", None),
    ("bad-mark", "gen=5", None, "frame mark is not 0x9DAB5F70"),
    ("short-length", "gen=4", "length does not fit the datagram", None),
    ("wrong-command", "gen=5", "command 0x61 is not the discovery reply", None),
    ("unknown-variant", "gen=4", "unknown variant byte 0x01", None),
    ("no-flag", "gen=5,layout=long,variant=config256",
     "unknown layout: long layout without the configuration flag", None),
    ("truncated-payload", "gen=4,variant=serial19", "shorter than the 22 a long serial", None),
    ("short-frame", "gen=5", "shorter than the 12 header bytes", None),
    ("header-only", "gen=5", "generation-5 header without a frame", None),
    ("empty", "gen=4", "empty datagram", None),
    ("oversized", "gen=5,variant=config512", None, "bytes after the frame are ignored"),
]

FIELDS = ["frame.number", "ip.src", "udp.srcport", "ip.dst", "udp.dstport", "fpd.gen",
          "fpd.type", "fpd.kind", "fpd.seq", "fpd.frame_id", "fpd.ack_id", "fpd.ack_request",
          "fpd.prefix", "fpd.layout", "fpd.variant_name", "fpd.product", "fpd.serial",
          "fpd.serial_bytes", "fpd.config", "fpd.block_size", "fpd.end", "fpd.drop",
          "fpd.request_in", "fpd.response_in", "fpd.acked_by", "fpd.ack_of",
          "_ws.expert.message", "_ws.col.Info"]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def require_private_namespace():
    outer = os.environ.get("FPDSCAN_OUTER_NETNS", "")
    here = os.readlink("/proc/self/ns/net")
    if not outer or outer == here:
        fail("not inside a network namespace of its own (run through scripts/in-netns.sh); "
             "refusing to send")


def tshark(lua, pcap, *args):
    run = subprocess.run(["tshark", "-n", "-X", "lua_script:" + lua, "-r", pcap, *args],
                         capture_output=True, text=True, errors="replace", timeout=300)
    # tshark warns when it runs as root; that is no fault of the dissector.
    errors = [line for line in run.stderr.splitlines() if line.strip() and
              "Running as user" not in line and "could be dangerous" not in line]
    check(run.returncode == 0, "tshark failed: %s" % run.stderr)
    check(not errors, "tshark complained: %s" % "\n".join(errors))
    check("Lua Error" not in run.stdout, "Lua error while decoding %s:\n%s" % (
        pcap, "\n".join(l for l in run.stdout.splitlines() if "Lua Error" in l)[:4000]))
    return run.stdout


def decode(lua, pcap, *options):
    # Two passes, so that a request links to the replies that come after it.
    out = tshark(lua, pcap, "-2", *options, "-T", "fields", "-E", "separator=\t", "-E", "occurrence=a",
                 "-E", "aggregator=|", *sum((["-e", f] for f in FIELDS), []))
    rows = []
    for line in out.splitlines():
        values = line.split("\t")
        values += [""] * (len(FIELDS) - len(values))
        rows.append({name.split(".")[-1]: value for name, value in zip(FIELDS, values)})
        rows[-1]["frame"] = rows[-1]["number"]
    return rows


def wait_for_file(path, process, what):
    for _ in range(200):
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        check(process.poll() is None, what + " ended early")
        time.sleep(0.05)
    fail(what + " did not get ready")


class Capture:
    """tcpdump on lo, in this namespace only."""

    def __init__(self, path):
        self.process = subprocess.Popen(
            ["tcpdump", "-i", "lo", "-n", "-U", "-s", "0", "-w", path, "udp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = self.process.stderr.readline()
        check("listening on" in line, "tcpdump did not start: " + line)

    def stop(self):
        time.sleep(0.3)  # lets the last datagrams reach the capture
        self.process.send_signal(signal.SIGINT)
        self.process.communicate(timeout=10)


def run_scan(args, state, name, detectors, expect_found):
    """Runs one fpdsim with `detectors`, writing its own capture NAME.sim.pcap, and one fpdscan
    scan; returns fpdsim's log lines and the addresses fpdscan reported."""
    ready = os.path.join(state, name + ".ready")
    command = [args.fpdsim, "--log", "--duration", "10", "--resend", "1",
               "--resend-interval-ms", "100", "--ready-file", ready,
               "--pcap", os.path.join(state, name + ".sim.pcap")]
    for address, keys in detectors:
        command += ["--detector", "addr=%s,%s" % (address, keys)]
    sim = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        wait_for_file(ready, sim, "fpdsim")
        # Three seconds: under ThreadSanitizer on a loaded machine both programs can stall
        # for most of a second, and a reply that comes after the listen time is not reported.
        scan = subprocess.run([args.fpdscan, "--from", "127.0.0.1", "--timeout", "3", "--json"],
                              capture_output=True, text=True, timeout=60)
        check(scan.returncode == (0 if expect_found else 1),
              "fpdscan exit %d: %s %s" % (scan.returncode, scan.stdout, scan.stderr))
        found = {json.loads(line)["address"] for line in scan.stdout.splitlines()
                 if line.startswith("{")}
        for stream, flags in ((scan.stdout, []), (scan.stderr, ["--mixed", "--expect", "summary"])):
            valid = subprocess.run([sys.executable, CHECK_JSON] + flags, input=stream,
                                   capture_output=True, text=True, timeout=60)
            check(valid.returncode == 0, "fpdscan's JSON against its schema: " + valid.stderr)
        time.sleep(0.4)  # resends of unacknowledged replies are over by then
    finally:
        sim.send_signal(signal.SIGTERM)
        out, err = sim.communicate(timeout=10)
    check(sim.returncode == 0, "fpdsim exit %d: %s" % (sim.returncode, err))
    return out.splitlines(), found


def check_good_scan(rows, log, found):
    requests = [r for r in rows if r["type"] == "request"]
    logged = [l.split() for l in log if l.startswith("request from 127.0.0.1:27999")]
    check(len(requests) == 2 and len(logged) == 2,
          "expected two requests, got %d decoded and %d logged" % (len(requests), len(logged)))
    for row, words in zip(requests, logged):
        check((row["gen"], row["seq"]) == (words[4], words[6]),
              "request decoded as gen %s seq %s, fpdsim logged gen %s seq %s"
              % (row["gen"], row["seq"], words[4], words[6]))
        check(row["dst"] == "255.255.255.255" and row["dstport"] == "27888",
              "request not sent as a broadcast to 27888: %s" % row)
        check(row["Info"] == "gen %s request seq %s" % (row["gen"], row["seq"]),
              "request Info: " + row["Info"])
        check(row["drop"] == "" and row["end"] == "0xaa", "request flagged: %s" % row)

    request_seq = {row["gen"]: row["seq"] for row in requests}
    frame_ids = {}
    for address, _, expected in GOOD:
        replies = [r for r in rows if r["src"] == address and r["type"] == "reply"]
        check(replies, "no reply from " + address)
        for row in replies:
            for key, value in expected.items():
                check(row[key] == value, "reply from %s: %s is '%s', expected '%s'"
                      % (address, key, row[key], value))
            check(row["drop"] == "", "good reply from %s flagged: %s" % (address, row["drop"]))
            check(row["dstport"] == "27999", "reply not sent to 27999: %s" % row)
            check(row["seq"] == request_seq[expected["gen"]],
                  "reply from %s carries seq %s, its request %s" % (address, row["seq"],
                                                                  request_seq[expected["gen"]]))
            info = "gen %s reply, serial %s, product %s" % (
                expected["gen"], expected["serial"], expected["product"])
            check(row["prefix"] == "55 ab", "prefix shown as %s, not the wire's 55 ab" % row["prefix"])
            request = [r for r in requests if r["gen"] == expected["gen"]][0]
            check(row["request_in"] == request["number"],
                  "reply %s links to request %s, not %s" % (row["number"], row["request_in"],
                                                          request["number"]))
            check(row["number"] in request["response_in"].split("|"),
                  "request %s does not list reply %s: %s" % (request["number"], row["number"],
                                                           request["response_in"]))
            check(row["Info"].startswith(info), "Info '%s' lacks '%s'" % (row["Info"], info))
            if expected["gen"] == "5":
                frame_ids.setdefault(address, set()).add(row["frame_id"])
        check(address in found, "fpdscan did not report " + address)

    for line in (l for l in log if l.startswith("reply to ")):
        words = line.split()
        if "frame" in words:
            source = words[4].split(":")[0]
            logged_id = words[words.index("frame") + 1].lower()
            check(logged_id in frame_ids.get(source, set()),
                  "fpdsim sent frame %s from %s; not decoded" % (logged_id, source))

    acks = [r for r in rows if r["type"] == "ack"]
    check(len(acks) >= 1, "no acknowledgement captured")
    logged_acks = [l.split()[2].lower() for l in log if l.startswith("ack frame ")]
    check(sorted(a["ack_id"] for a in acks) == sorted(logged_acks),
          "acks decoded %s, fpdsim logged %s" % ([a["ack_id"] for a in acks], logged_acks))
    for row in acks:
        check(row["src"] == "127.0.0.1" and row["srcport"] == "27999" and row["dst"] == "127.0.0.3",
              "ack from the wrong place: %s" % row)
        check(row["ack_id"] in frame_ids["127.0.0.3"], "ack for a frame never sent: %s" % row)
        check(row["kind"] == "2" and row["Info"] == "ack for " + "0x" + row["ack_id"][2:].upper(),
              "ack fields: %s" % row)
        acked = [r for r in rows if r["number"] == row["ack_of"]]
        check(acked and acked[0]["frame_id"] == row["ack_id"] and
              row["number"] in acked[0]["acked_by"].split("|"),
              "ack %s is not linked to its frame both ways: %s" % (row["number"], acked))


def check_malformed_scan(rows, found):
    for index, (name, _, reason, expert) in enumerate(MALFORMED):
        address = "127.0.0.%d" % (20 + index)
        replies = [r for r in rows if r["src"] == address]
        check(replies, "nothing captured from %s (%s)" % (address, name))
        for row in replies:
            if reason is None:
                check(row["drop"] == "", "%s flagged as dropped: %s" % (name, row["drop"]))
                check(expert in row["message"], "%s: no expert '%s' in '%s'"
                      % (name, expert, row["message"]))
                check(address in found, "%s: the scanner does report it, the dissector says "
                      "it would be dropped" % name)
            else:
                check(reason in row["drop"], "%s: drop reason '%s', expected '%s'"
                      % (name, row["drop"], reason))
                check(reason in row["message"], "%s: no expert warning: %s" % (name, row))
                check("dropped" in row["Info"], "%s: Info '%s'" % (name, row["Info"]))
                check(address not in found, "%s: the scanner reports it, the dissector says "
                      "it is dropped" % name)


def frame(layout, body, length=None, end=0xAA, seq=3):
    """A broadcast frame around `body` (the bytes from offset 9 to the closing two)."""
    length = len(body) + 2 if length is None else length
    return bytes([0x55, 0xAB, layout, 0, 0x55]) + struct.pack(">H", length) + \
        bytes([seq, 0]) + body + bytes([0, end])


def header(kind=1, ack_request=0, frame_id=0x0A0B0C0D, acked=0):
    return struct.pack("<IBB10sII", 0x9DAB5F70, kind, ack_request, bytes(10), frame_id, acked)


REQUEST = bytes([0x55, 0xAB, 0, 0, 0x55, 0, 5, 9, 0, 0x60, 1, 0, 0, 0xAA])
SERIAL13 = bytes([0x60, 0x00, 0xE5, 0x00]) + b"ABCDEFGHIJKLM"


def config_block(size, long_serial, serial=b"ABCDEFGHIJKLM"):
    block = bytearray(size)
    block[0:2] = struct.pack("<H", 146)
    block[216] = 1 if long_serial else 0
    block[226] = 42
    for i, c in enumerate(reversed(serial)):  # read from 255 down
        block[243 + i] = c
    if long_serial and size > 289:
        for i, c in enumerate(b"ZYXWVU"):  # read from 289 down, before the 13
            block[284 + i] = c
    return bytes(block)


# Datagrams fpdsim does not make: payload, direction (True: to a detector), expected fields
# (a fragment for drop and message).
CRAFTED = [
    (REQUEST, True, {"gen": "4", "type": "request", "seq": "9", "drop": ""}),
    (header() + REQUEST, True,
     {"gen": "5", "type": "request", "seq": "9", "frame_id": "0x0a0b0c0d"}),
    (REQUEST[:9] + b"\x61" + REQUEST[10:], True,
     {"drop": "command 0x61 is not the discovery command"}),
    (REQUEST[:13] + b"\x00", True, {"drop": "wrong end byte 0x00"}),
    (frame(0xA5, SERIAL13, end=0x00), False,
     {"serial": "ABCDEFGHIJKLM", "drop": "", "message": "wrong end byte 0x00"}),
    (frame(0xA5, SERIAL13, length=2), False, {"drop": "body length 2 is below the 3 bytes"}),
    (frame(0x00, bytes([0x80, 0x60, 0]), length=4), False,
     {"drop": "body length 4 is below the 5 bytes of the long layout"}),
    (frame(0x00, bytes([0x80, 0x60, 0, 0x73]) + bytes(300)), False,
     {"drop": "unknown layout: the long layout carries only configuration replies"}),
    (frame(0xA5, bytes([0x60, 0x75]) + config_block(256, True)), False,
     {"variant_name": "configuration 256", "product": "146", "config": "42", "serial": "",
      "drop": "", "message": "first 6 characters lie beyond the 256-byte block"}),
    (frame(0xA5, bytes([0x60, 0x75]) + config_block(256, False)), False,
     {"variant_name": "configuration 256", "serial": "ABCDEFGHIJKLM", "message": ""}),
    (frame(0xA5, bytes([0x60, 0x75]) + config_block(512, True)), False,
     {"variant_name": "configuration 512", "serial": "UVWXYZABCDEFGHIJKLM", "block_size": "512"}),
    (frame(0xA5, bytes([0x60, 0x75]) + config_block(256, False)[:255]), False,
     {"drop": "payload of 256 bytes is shorter than the 257 a configuration reply needs"}),
    (frame(0xA5, SERIAL13) + bytes(5), False, {"serial": "ABCDEFGHIJKLM", "drop": "",
                                                "message": "5 bytes after the frame are ignored"}),
    (frame(0xA5, bytes([0x60, 0x75]) + bytes(1100)), False,
     {"drop": "a frame of 1113 bytes exceeds the 1024-byte frame buffer"}),
    (frame(0xA5, bytes([0x60, 0x00, 0x01, 0x00]) + b"AB\x01\xffCDEFGHIJK"), False,
     {"serial_bytes": "414201ff434445464748494a4b", "product": "1",
      "Info": "gen 4 reply, serial AB\\x01\\xFFCDEFGHIJK, product 1"}),
    # Zero bytes inside a serial stay, as the scanner's command shows them; trailing ones go.
    (frame(0xA5, bytes([0x60, 0x00, 0xE5, 0x00]) + b"AB\x00CDEFGHIJ\x00\x00"), False,
     {"serial_bytes": "414200434445464748494a", "drop": "",
      "Info": "gen 4 reply, serial AB\\x00CDEFGHIJ, product 229 (model 4)"}),
    (frame(0xA5, bytes([0x60, 0x75]) + config_block(256, False, b"AB\x00DEFGHIJKLM")), False,
     {"serial_bytes": "4142004445464748494a4b4c4d", "drop": "",
      "Info": "gen 4 reply, serial AB\\x00DEFGHIJKLM, product 146 (model C), config 42"}),
    # A header saying acknowledgement with a reply after it: the scanner decodes the reply.
    (header(kind=2, ack_request=1) + frame(0xA5, SERIAL13), False,
     {"type": "reply", "serial": "ABCDEFGHIJKLM", "drop": "",
      "message": "header kind 2 (acknowledgement), but a frame follows",
      "Info": "gen 5 reply, serial ABCDEFGHIJKLM, product 229 (model 4) [frame 0x0A0B0C0D]"}),
    (header(kind=2, acked=0x11223344)[:20], False,
     {"gen": "5", "drop": "generation-5 header cut short: 20 of 24 bytes"}),
    (header(kind=2, acked=0x11223344) + b"\x00", True,
     {"type": "ack", "ack_id": "0x11223344", "message": "acknowledgement of 25 bytes, not 24"}),
    (header(kind=7) + frame(0xA5, SERIAL13), False,
     {"serial": "ABCDEFGHIJKLM", "message": "header kind 7 is unknown"}),
    (b"\x55", False, {"drop": "wrong prefix"}),
    (frame(0xA5, SERIAL13) + bytes(1500), False,
     {"serial": "ABCDEFGHIJKLM", "drop": "datagram of 1528 bytes is longer than the 1472"}),
]


def check_crafted(lua, state):
    path = os.path.join(state, "crafted.pcap")
    pcap_file.write(path, [(payload, "10.77.0.1", 27999, "10.77.0.2", 27888) if to_detector
                           else (payload, "10.77.0.2", 40000, "10.77.0.1", 27999)
                           for payload, to_detector, _ in CRAFTED])
    rows = decode(lua, path)
    check(len(rows) == len(CRAFTED),
          "%d of %d crafted datagrams decoded" % (len(rows), len(CRAFTED)))
    for index, (row, (_, _, expected)) in enumerate(zip(rows, CRAFTED)):
        for key, value in expected.items():
            if key in ("drop", "message", "Info") and value:
                check(value in row[key],
                      "crafted %d: %s '%s' lacks '%s'" % (index, key, row[key], value))
            else:
                check(row[key] == value, "crafted %d: %s is '%s', expected '%s'"
                      % (index, key, row[key], value))


def check_port_preference(lua, state):
    """With the ports set as preferences, datagrams on other ports decode; on the defaults
    they then do not."""
    path = os.path.join(state, "ports.pcap")
    pcap_file.write(path, [(REQUEST, "10.77.0.1", 28999, "10.77.0.2", 28888),
                           (frame(0xA5, SERIAL13), "10.77.0.2", 40000, "10.77.0.1", 28999)])
    rows = decode(lua, path, "-o", "fpd.detector_port:28888", "-o", "fpd.scanner_port:28999")
    check([r["type"] for r in rows] == ["request", "reply"],
          "datagrams on the preferred ports: %s" % [r["type"] for r in rows])
    check(rows[1]["serial"] == "ABCDEFGHIJKLM", "reply on a preferred port: %s" % rows[1])
    check([r["type"] for r in decode(lua, path)] == ["", ""],
          "datagrams on other ports decoded without the preference")


def check_field_order(lua, state):
    """Fields are registered in the order the script defines them, on every run. tshark -G
    lists the fields of plugins only, so the script goes into a personal plugins folder."""
    with open(lua, encoding="utf-8") as f:
        defined = [line.split('"')[3] for line in f if line.startswith("field(")]
    home = os.path.join(state, "home")
    plugins = os.path.join(home, ".local", "lib", "wireshark", "plugins")
    os.makedirs(plugins)
    shutil.copy(lua, plugins)
    run = subprocess.run(["tshark", "-G", "fields"], capture_output=True, text=True,
                         errors="replace", timeout=120, env=dict(os.environ, HOME=home))
    listed = [line.split("\t")[2] for line in run.stdout.splitlines()
              if line.startswith("F\t") and line.split("\t")[4] == "fpd" and
              not line.split("\t")[2].startswith("fpd.expert.")]
    check(defined, "no field( lines found in " + lua)
    check(listed == defined, "fields registered as %s, defined as %s" % (listed, defined))


def read_pcap(path):
    """The UDP payloads, addresses and ports of a capture on lo (Ethernet framing)."""
    with open(path, "rb") as f:
        data = f.read()
    magic, = struct.unpack_from("<I", data, 0)
    check(magic == 0xA1B2C3D4, "unexpected pcap format")
    linktype, = struct.unpack_from("<I", data, 20)
    check(linktype in (1, 101), "unexpected link type %d" % linktype)
    link_header = 14 if linktype == 1 else 0  # Ethernet or raw IPv4
    offset, packets = 24, []
    while offset + 16 <= len(data):
        _, _, caplen, _ = struct.unpack_from("<IIII", data, offset)
        packet = data[offset + 16:offset + 16 + caplen]
        offset += 16 + caplen
        ip = packet[link_header:]
        ihl = (ip[0] & 0x0F) * 4
        src, dst = ".".join(map(str, ip[12:16])), ".".join(map(str, ip[16:20]))
        sport, dport, length = struct.unpack_from("!HHH", ip, ihl)
        packets.append((ip[ihl + 8:ihl + length], src, sport, dst, dport))
    return packets


def check_simulator_capture(lua, wire_pcap, sim_pcap):
    """fpdsim's own capture holds exactly the datagrams on the wire and decodes the same."""
    def key(packet):
        payload, src, sport, _, dport = packet
        return (src, sport, dport, payload)
    wire, sim = read_pcap(wire_pcap), read_pcap(sim_pcap)
    check(sorted(map(key, wire)) == sorted(map(key, sim)),
          "fpdsim --pcap recorded %d datagrams, the wire carried %d, or they differ"
          % (len(sim), len(wire)))
    for packet in sim:
        if packet[4] == 27888:
            check(packet[3] == "0.0.0.0", "a request is recorded as sent to %s" % packet[3])
    def decoded(path):
        return sorted(tuple(v for k, v in row.items() if k not in (
            "dst", "Info", "number", "frame", "request_in", "response_in", "acked_by", "ack_of"))
                      for row in decode(lua, path))
    check(decoded(wire_pcap) == decoded(sim_pcap),
          "fpdsim's capture decodes differently from the wire's")


def hostile_pcap(path, captured):
    """Every truncation of each captured datagram, random mutations of each, and random
    datagrams that start like frames or headers; both directions."""
    rng = random.Random(11)
    packets = []
    mark = struct.pack("<I", 0x9DAB5F70)
    for payload, src, sport, dst, dport in captured:
        for cut in range(1, len(payload)):
            packets.append((payload[:cut], src, sport, dst, dport))
        for _ in range(40):
            mutated = bytearray(payload)
            for _ in range(rng.randint(1, 4)):
                if mutated:
                    mutated[rng.randrange(len(mutated))] = rng.randrange(256)
            packets.append((bytes(mutated), src, sport, dst, dport))
    for _ in range(3000):
        body = bytes(rng.randrange(256) for _ in range(rng.choice([1, 5, 11, 12, 30, 300, 1472])))
        head = rng.choice([b"", b"\x55\xab", mark, mark + b"\x02", mark + b"\x01" + bytes(19) +
                           b"\x55\xab", b"\x55\xab\xa5\x00\x55", b"\x55\xab\x00\x00\x55\x01\xfb"])
        payload = (head + body)[:1472]
        ports = rng.choice([(27999, 27888), (40000, 27999), (27999, 40000)])
        packets.append((payload, "10.77.0.1", ports[0], "10.77.0.2", ports[1]))
    pcap_file.write(path, packets)
    return len(packets)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lua", required=True)
    parser.add_argument("--fpdsim", required=True)
    parser.add_argument("--fpdscan", required=True)
    args = parser.parse_args()
    for tool in ("tshark", "tcpdump"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed (scripts/deps.sh installs it)" % tool)
            return SKIP
    require_private_namespace()

    with tempfile.TemporaryDirectory() as state:
        good_pcap = os.path.join(state, "good.pcap")
        capture = Capture(good_pcap)
        try:
            good_log, good_found = run_scan(
                args, state, "good", [(a, k) for a, k, _ in GOOD], expect_found=True)
        finally:
            capture.stop()
        bad_pcap = os.path.join(state, "malformed.pcap")
        capture = Capture(bad_pcap)
        try:
            bad = [("127.0.0.%d" % (20 + i), "%s,malformed=%s" % (keys, name))
                   for i, (name, keys, _, _) in enumerate(MALFORMED)]
            _, bad_found = run_scan(args, state, "malformed", bad, expect_found=True)
        finally:
            capture.stop()

        good_rows = decode(args.lua, good_pcap)
        check_good_scan(good_rows, good_log, good_found)
        bad_rows = decode(args.lua, bad_pcap)
        check_malformed_scan(bad_rows, bad_found)
        print("decoded %d captured datagrams field by field" % (len(good_rows) + len(bad_rows)))
        for name, wire in (("good", good_pcap), ("malformed", bad_pcap)):
            check_simulator_capture(args.lua, wire, os.path.join(state, name + ".sim.pcap"))
        print("fpdsim --pcap recorded what tcpdump saw")

        check_crafted(args.lua, state)
        print("decoded %d crafted datagrams" % len(CRAFTED))
        check_port_preference(args.lua, state)
        check_field_order(args.lua, state)
        print("ports follow the preferences; fields are registered in a fixed order")

        hostile = os.path.join(state, "hostile.pcap")
        count = hostile_pcap(hostile, read_pcap(good_pcap) + read_pcap(bad_pcap))
        verdicts = tshark(args.lua, hostile, "-T", "fields", "-e", "fpd.drop", "-e",
                          "_ws.col.Info").splitlines()
        check(len(verdicts) == count, "%d of %d hostile datagrams decoded" % (len(verdicts), count))
        flagged = sum(1 for v in verdicts if "dropped" in v)
        check(flagged > count // 2, "only %d of %d hostile datagrams flagged" % (flagged, count))
        print("decoded %d hostile datagrams without a Lua error, %d flagged" % (count, flagged))
    return 0


if __name__ == "__main__":
    sys.exit(main())
