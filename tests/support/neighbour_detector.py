"""A detector in a namespace of its own: sends each datagram of WORK/plan once and counts
the acknowledgements that come back, by frame id.

WORK/plan has one line per datagram: SOURCE DESTINATION HEX (SOURCE is the address to send
from, DESTINATION the address to send to, port 27999). Starts when WORK/go appears, listens
for 1.5 s after the last send, writes "FRAMEID COUNT" lines to WORK/acks and touches
WORK/done."""
import os
import select
import socket
import sys
import time

work = sys.argv[1]
plan = []
sockets = {}
open(os.path.join(work, "ready"), "w").close()
while not os.path.exists(os.path.join(work, "go")):
    time.sleep(0.02)
with open(os.path.join(work, "plan")) as f:
    for line in f:
        source, destination, data = line.split()
        plan.append((source, destination, bytes.fromhex(data)))
for source, _, _ in plan:
    if source not in sockets:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind((source, 0))
        sockets[source] = s
for source, destination, data in plan:
    sockets[source].sendto(data, (destination, 27999))
acks = {}
end = time.monotonic() + 1.5
while True:
    left = end - time.monotonic()
    if left <= 0:
        break
    ready, _, _ = select.select(list(sockets.values()), [], [], left)
    for s in ready:
        data = s.recv(2048)
        if len(data) == 24 and data[:4] == bytes([0x70, 0x5F, 0xAB, 0x9D]) and data[4] == 2:
            frame = int.from_bytes(data[20:24], "little")
            acks[frame] = acks.get(frame, 0) + 1
with open(os.path.join(work, "acks.tmp"), "w") as f:
    for frame, count in sorted(acks.items()):
        f.write("%d %d\n" % (frame, count))
os.rename(os.path.join(work, "acks.tmp"), os.path.join(work, "acks"))
open(os.path.join(work, "done"), "w").close()
