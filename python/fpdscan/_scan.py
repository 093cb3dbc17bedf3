"""scan() and watch(): the short forms for scripts."""

from __future__ import annotations

import queue
import time
import warnings
from typing import Dict, Iterator, List, Optional, Tuple

from ._device import Device
from ._scanner import Scanner


def _usb_keys(devices: List[Device]) -> List[tuple]:
    # Two identical panels on USB stay two devices: the n-th of a name within one listing.
    counts: Dict[bytes, int] = {}
    keys = []
    for device in devices:
        n = counts.get(device.serial_bytes, 0)
        counts[device.serial_bytes] = n + 1
        keys.append(device.key + (n,))
    return keys


def _arrivals(found: "queue.SimpleQueue[Device]", end: float) -> Iterator[Device]:
    """The devices that the callbacks queue until the monotonic time `end`."""
    while True:
        remaining = end - time.monotonic()
        if remaining <= 0:
            return
        try:
            yield found.get(timeout=remaining)
        except queue.Empty:
            return


def collect(timeout: float = 1.0, from_address: Optional[str] = None,
            generation: Optional[int] = None, usb: bool = False,
            network: bool = True) -> Iterator[Device]:
    """Yields each device once, as soon as it is found: the USB devices first, then the
    network devices as they answer within `timeout` seconds of the request."""
    found: "queue.SimpleQueue[Device]" = queue.SimpleQueue()
    usb_devices: List[Device] = []
    with Scanner(on_network=found.put, on_usb=usb_devices.append) as scanner:
        if network:
            scanner.scan_network(from_address, generation)
            if scanner.send_failures.failed:
                warnings.warn(scanner.send_failures.text(), RuntimeWarning, stacklevel=3)
        end = time.monotonic() + (timeout if network else 0.0)
        if usb:
            scanner.scan_usb()
            yield from usb_devices
        seen = set()
        for device in _arrivals(found, end):
            if device.key not in seen:  # both generations and resends answer alike
                seen.add(device.key)
                yield device


def scan(timeout: float = 1.0, from_address: Optional[str] = None,
         generation: Optional[int] = None, usb: bool = False,
         network: bool = True) -> List[Device]:
    """Scans once and returns the devices found, each once (the key is source, address and
    serial bytes): the USB devices (when `usb`), then the network devices in the order they
    answered within `timeout` seconds.

    `from_address` is the local IPv4 address to send from; None sends from every local
    address. `generation` is 4, 5, or None for both. Raises FpdscanError with the library's
    text when the request cannot be sent or the USB listing fails."""
    return list(collect(timeout, from_address, generation, usb, network))


def watch(interval: float = 1.0, lost_after: int = 3, rounds: Optional[int] = None,
          from_address: Optional[str] = None, generation: Optional[int] = None,
          usb: bool = False, network: bool = True) -> Iterator[Tuple[str, Device]]:
    """Scans every `interval` seconds and yields events as they happen:
    ("+", device) when a device answers for the first time or again after it was lost,
    ("=", device) when a present device answers with other data than before (product code,
    configuration byte or block: as the command's --watch reports a change), ("-", device)
    when a present device missed `lost_after` rounds in a row.
    Runs `rounds` rounds, or until the consumer stops iterating; closing the generator ends
    the scan."""
    if lost_after < 1:
        raise ValueError("lost_after must be at least 1")
    found: "queue.SimpleQueue[Device]" = queue.SimpleQueue()
    # key -> [device, missed rounds, answered this round]
    present: Dict[tuple, list] = {}

    def answered(key: tuple, device: Device) -> Iterator[Tuple[str, Device]]:
        entry = present.get(key)
        if entry is None:
            present[key] = [device, 0, True]
            yield "+", device
            return
        before = entry[0]
        entry[:] = [device, 0, True]
        if (before.product_code, before.config_byte, before.config_block) != (
                device.product_code, device.config_byte, device.config_block):
            yield "=", device

    usb_devices: List[Device] = []
    with Scanner(on_network=found.put, on_usb=usb_devices.append) as scanner:
        round_number = 0
        while rounds is None or round_number < rounds:
            end = time.monotonic() + interval
            if network:
                scanner.scan_network(from_address, generation)
            if usb:
                usb_devices.clear()
                scanner.scan_usb()
                for key, device in zip(_usb_keys(usb_devices), usb_devices):
                    yield from answered(key, device)
            for device in _arrivals(found, end):
                yield from answered(device.key, device)
            for key, entry in list(present.items()):
                if not entry[2]:
                    entry[1] += 1
                    if entry[1] >= lost_after:
                        del present[key]
                        yield "-", entry[0]
                entry[2] = False
            round_number += 1
