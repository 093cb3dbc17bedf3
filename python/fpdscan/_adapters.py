"""The local adapters, as the library lists them."""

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


def is_local_address(address: str, local: Sequence[Adapter]) -> bool:
    """True when `address` is one of `local` or a loopback address."""
    wanted = _ipv4(address)
    if wanted is None:
        return False
    return wanted >> 24 == 127 or any(_ipv4(entry.address) == wanted for entry in local)
