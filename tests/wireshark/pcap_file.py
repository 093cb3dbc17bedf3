"""Writes UDP datagrams into a pcap file as raw IPv4 packets, for feeding a dissector."""
import struct

LINKTYPE_RAW = 101


def _checksum(header):
    total = sum(struct.unpack("!%dH" % (len(header) // 2), header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def _address(text):
    return bytes(int(part) for part in text.split("."))


def udp_packet(payload, src, sport, dst, dport):
    udp = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                     _address(src), _address(dst))
    ip = ip[:10] + struct.pack("!H", _checksum(ip)) + ip[12:]
    return ip + udp


def write(path, packets):
    """packets: (payload, src, sport, dst, dport) tuples; one per pcap record."""
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, LINKTYPE_RAW))
        for i, (payload, src, sport, dst, dport) in enumerate(packets):
            data = udp_packet(payload, src, sport, dst, dport)
            out.write(struct.pack("<IIII", 1700000000 + i, 0, len(data), len(data)))
            out.write(data)
