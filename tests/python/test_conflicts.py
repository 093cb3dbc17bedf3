"""Address conflicts by the command's rules, whatever order the replies come in."""

from __future__ import annotations

import itertools

import pytest

import fpdscan
from fpdscan._conflicts import ConflictTracker, conflicts_of_set


def device(address: str, serial: bytes, source: str = "network") -> fpdscan.Device:
    return fpdscan.Device(source=source, address=address, product_code=229, model="model 4",
                          serial=serial.decode(errors="replace"), serial_bytes=serial,
                          config_byte=None, config_block=None, generation=4, time=0.0)


A1 = device("10.0.0.1", b"A")
B1 = device("10.0.0.1", b"B")   # a second serial from 10.0.0.1
A2 = device("10.0.0.2", b"A")   # serial A from a second address
C3 = device("10.0.0.3", b"C")
USB = device(None, b"A", source="usb")


@pytest.mark.parametrize("devices, marks, count", [
    ([A1, B1], [None, "address"], 1),
    ([A1, A2], [None, "serial"], 1),
    ([A1, B1, A2, C3], [None, "address", "serial", None], 2),
    ([B1, A2, A1], [None, None, "address"], 2),  # A1 reveals both: "address" is named
    ([A1, USB, C3], [None, None, None], 0),
    # Two serials that differ only after a zero byte are two serials.
    ([device("10.0.0.1", b"X\0a"), device("10.0.0.1", b"X\0b")], [None, "address"], 1),
])
def test_the_device_that_reveals_a_conflict_is_marked(devices, marks, count) -> None:
    tracker = ConflictTracker()
    assert [tracker.check(d) for d in devices] == marks
    assert tracker.count == count


def test_the_count_and_the_marks_of_a_whole_set_do_not_depend_on_order() -> None:
    for order in itertools.permutations([A1, B1, A2, C3, USB]):
        tracker = ConflictTracker()
        for d in order:
            tracker.check(d)
        assert tracker.count == 2
        in_conflict = {d.key for d, mark in zip(order, conflicts_of_set(list(order))) if mark}
        assert in_conflict == {A1.key, B1.key, A2.key}
