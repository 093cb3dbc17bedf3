"""Address conflicts among the network devices of one scan, by the command's rules: another
serial answering from an address already seen, or a serial answering from a second address."""

from __future__ import annotations

from typing import Dict, List, Optional, Set

from ._device import Device


class ConflictTracker:
    """Remembers the first serial of each address and the first address of each serial."""

    def __init__(self) -> None:
        self._serial_of: Dict[Optional[str], bytes] = {}
        self._address_of: Dict[bytes, Optional[str]] = {}
        self._addresses: Set[Optional[str]] = set()
        self._serials: Set[bytes] = set()

    def check(self, device: Device) -> Optional[str]:
        """The conflict a newly found device reveals: "address" (another serial answers from
        its address; also when it reveals both), "serial" (its serial answers elsewhere), or
        None."""
        if device.source != "network":
            return None
        serial = self._serial_of.setdefault(device.address, device.serial_bytes)
        address = self._address_of.setdefault(device.serial_bytes, device.address)
        if serial != device.serial_bytes:
            self._addresses.add(device.address)
        if address != device.address:
            self._serials.add(device.serial_bytes)
        return ("address" if serial != device.serial_bytes
                else "serial" if address != device.address else None)

    @property
    def count(self) -> int:
        """The addresses answered from by more than one serial plus the serials answering
        from more than one address: the same whatever order the replies came in."""
        return len(self._addresses) + len(self._serials)


def conflicts_of_set(devices: List[Device]) -> List[bool]:
    """For a whole set of devices, whether each is in a conflict: both devices of one are."""
    serials: Dict[Optional[str], Set[bytes]] = {}
    addresses: Dict[bytes, Set[Optional[str]]] = {}
    for d in devices:
        if d.source == "network":
            serials.setdefault(d.address, set()).add(d.serial_bytes)
            addresses.setdefault(d.serial_bytes, set()).add(d.address)
    return [d.source == "network" and (len(serials[d.address]) > 1
                                       or len(addresses[d.serial_bytes]) > 1)
            for d in devices]
