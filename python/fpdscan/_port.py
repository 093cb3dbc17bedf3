"""The scanner's port as the fpdscan command checks it before a scan: whether it can be bound
as the library binds it (address reuse, 0.0.0.0:27999), and which processes hold it."""

from __future__ import annotations

import errno
import os
import socket
from typing import List, Optional

from ._table import terminal_text

SCANNER_PORT = 27999


def _inodes_on_port(proc: str, port: int) -> List[str]:
    inodes = []
    for table in ("net/udp", "net/udp6"):
        try:
            with open(os.path.join(proc, table), encoding="ascii", errors="replace") as f:
                next(f, None)  # column titles
                for line in f:
                    fields = line.split()
                    if len(fields) < 10 or ":" not in fields[1]:
                        continue
                    if int(fields[1].rsplit(":", 1)[1], 16) == port and fields[9].isdigit():
                        inodes.append(fields[9])
        except (OSError, ValueError):
            continue
    return inodes


def holders_text(proc: str = "/proc", port: int = SCANNER_PORT) -> str:
    """The other processes with a socket on the port, "pid 812 (nc)", names escaped as the
    table escapes them; empty when none can be seen."""
    wanted = {f"socket:[{inode}]" for inode in _inodes_on_port(proc, port)}
    owners = []
    if not wanted:
        return ""
    try:
        pids = [p for p in os.listdir(proc) if p.isdigit() and int(p) != os.getpid()]
    except OSError:
        return ""
    for pid in sorted(pids, key=int):
        try:
            links = {os.readlink(os.path.join(proc, pid, "fd", fd))
                     for fd in os.listdir(os.path.join(proc, pid, "fd"))}
        except OSError:
            continue
        if links & wanted:
            try:
                with open(os.path.join(proc, pid, "comm"), "rb") as f:
                    name = f.read().rstrip(b"\r\n")
            except OSError:
                name = b""
            owners.append(f"pid {pid} ({terminal_text(name)})")
    return ", ".join(owners)


def port_failure_text(port: int = SCANNER_PORT) -> Optional[str]:
    """The command's words when the port cannot be bound as the scanner binds it, or None."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        probe.bind(("0.0.0.0", port))
        return None
    except OSError as error:
        code = error.errno or 0
    finally:
        probe.close()
    text = f"UDP port {port}"
    if code != errno.EADDRINUSE:
        return f"nothing was sent: {text} cannot be bound ({os.strerror(code)})"
    holders = holders_text(port=port) or ("a process this user cannot see (run as root to "
                                           "name it)")
    return (f"nothing was sent: {text} is held without address reuse by {holders}, so no "
            "reply could be received; stop it and scan again")
