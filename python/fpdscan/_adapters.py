"""The local adapters and the rule that places a detector on the one whose subnet holds it."""

from __future__ import annotations

import ctypes
import ipaddress
from dataclasses import dataclass
from typing import List, Optional, Sequence

from . import _native
from ._errors import FpdscanError, check


@dataclass(frozen=True)
class Adapter:
    """One IPv4 address of a local adapter: the interface `name`, its `address` and
    `netmask`, all as text."""

    name: str
    address: str
    netmask: str


def adapters() -> List[Adapter]:
    """The IPv4 addresses of the local adapters, loopback left out, in the order a scan from
    every local address sends from them; empty when there is none. Raises FpdscanError when
    the list cannot be read."""
    lib = _native.library()
    count = ctypes.c_size_t(0)
    check(lib.fpdscan_list_adapters(None, 0, ctypes.byref(count)))
    # The list may grow between two calls; the count of the later one tells.
    for _ in range(4):
        room = count.value + 4
        entries = (_native.AdapterEntry * room)()
        check(lib.fpdscan_list_adapters(entries, room, ctypes.byref(count)))
        if count.value <= room:
            return [Adapter(e.name.decode("utf-8", "replace"), e.address.decode("ascii"),
                            e.netmask.decode("ascii")) for e in entries[:count.value]]
    raise FpdscanError(_native.E_ADAPTER_LIST)


def _ipv4(text: str) -> Optional[int]:
    try:
        return int(ipaddress.IPv4Address(text))
    except ValueError:
        return None


def loopback_adapter(from_address: Optional[str]) -> Adapter:
    """What stands for loopback, which the adapter list leaves out: the address a scan was
    sent from when it is a loopback one, else 127.0.0.1."""
    local = from_address if from_address and from_address.startswith("127.") else "127.0.0.1"
    return Adapter("loopback", local, "255.0.0.0")


def subnet_of(address: Optional[str], local: Sequence[Adapter],
              loopback: Adapter) -> Optional[Adapter]:
    """The first entry of `local` whose subnet holds `address`, `loopback` for an address of
    127.0.0.0/8, or None (also for a text that is not an IPv4 address)."""
    remote = _ipv4(address) if address else None
    if remote is None:
        return None
    if remote >> 24 == 127:
        return loopback
    for entry in local:
        own, mask = _ipv4(entry.address), _ipv4(entry.netmask)
        if own is not None and mask is not None and own & mask == remote & mask:
            return entry
    return None


def is_local_address(address: str, local: Sequence[Adapter]) -> bool:
    """True when `address` is one of `local` or a loopback address."""
    wanted = _ipv4(address)
    if wanted is None:
        return False
    return wanted >> 24 == 127 or any(_ipv4(entry.address) == wanted for entry in local)
