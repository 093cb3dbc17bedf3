"""scan() and watch(): the short forms for scripts."""

from __future__ import annotations

import queue
import time
import warnings
from typing import Dict, Iterator, List, Optional, Tuple

from ._device import Device
from ._scanner import Scanner


# The command's bounds: at most this many replies wait to be taken, and at most this many
# distinct devices are remembered; beyond that a new device is reported each time it answers.
QUEUE_LIMIT = 8192
REMEMBERED_DEVICE_LIMIT = 65536
FULL_TEXT = (f"more than {REMEMBERED_DEVICE_LIMIT} distinct devices answered; new ones beyond "
             "that are shown every time they answer")


def dropped_text(dropped: int) -> str:
    return f"{dropped} replies were dropped: they arrived faster than they could be shown"


class Arrivals:
    """The replies the network callback hands over, at most QUEUE_LIMIT waiting; what comes
    beyond that is dropped and counted, so a flood costs bounded memory."""

    def __init__(self) -> None:
        self._queue: "queue.Queue[Device]" = queue.Queue(maxsize=QUEUE_LIMIT)
        self.dropped = 0  # written on the drain thread only

    def put(self, device: Device) -> None:
        try:
            self._queue.put_nowait(device)
        except queue.Full:
            self.dropped += 1

    def get(self, timeout: float) -> Device:
        return self._queue.get(timeout=timeout)

    def take_dropped(self) -> int:
        dropped, self.dropped = self.dropped, 0
        return dropped


class Remembered:
    """The keys of the devices reported once, at most REMEMBERED_DEVICE_LIMIT of them."""

    def __init__(self) -> None:
        self._keys: set = set()
        self.full_warned = False

    def first_time(self, key: tuple) -> bool:
        """True when the device is to be reported: new, or new beyond the limit."""
        if key in self._keys:
            return False
        if len(self._keys) < REMEMBERED_DEVICE_LIMIT:
            self._keys.add(key)
        elif not self.full_warned:
            self.full_warned = True
            warnings.warn(FULL_TEXT, RuntimeWarning, stacklevel=4)
        return True


def _usb_keys(devices: List[Device]) -> List[tuple]:
    # Two identical panels on USB stay two devices: the n-th of a name within one listing.
    counts: Dict[bytes, int] = {}
    keys = []
    for device in devices:
        n = counts.get(device.serial_bytes, 0)
        counts[device.serial_bytes] = n + 1
        keys.append(device.key + (n,))
    return keys


def _arrivals(found: Arrivals, end: float) -> Iterator[Device]:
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
    found = Arrivals()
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
        seen = Remembered()
        for device in _arrivals(found, end):
            if seen.first_time(device.key):  # both generations and resends answer alike
                yield device
    dropped = found.take_dropped()
    if dropped:
        warnings.warn(dropped_text(dropped), RuntimeWarning, stacklevel=2)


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
    # The command's bounds: the library hands over replies about every 100 ms, and a shorter
    # round would only flood the network with requests.
    if not 0.1 <= interval <= 3600:
        raise ValueError(f"interval must be milliseconds from 100 to 3600000 "
                         f"(got {interval * 1000:g})")
    found = Arrivals()
    # key -> [device, missed rounds, answered this round]
    present: Dict[tuple, list] = {}

    full_warned = False

    def answered(key: tuple, device: Device) -> Iterator[Tuple[str, Device]]:
        nonlocal full_warned
        entry = present.get(key)
        if entry is None:
            if len(present) < REMEMBERED_DEVICE_LIMIT:
                present[key] = [device, 0, True]
            elif not full_warned:
                full_warned = True
                warnings.warn(FULL_TEXT, RuntimeWarning, stacklevel=3)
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
            dropped = found.take_dropped()
            if dropped:
                warnings.warn(dropped_text(dropped), RuntimeWarning, stacklevel=2)
            for key, entry in list(present.items()):
                if not entry[2]:
                    entry[1] += 1
                    if entry[1] >= lost_after:
                        del present[key]
                        yield "-", entry[0]
                entry[2] = False
            round_number += 1
