"""Which local adapter a detector is placed on: the library's list, and the Device fields that
a scan fills as the library places each find (the rule itself is the library's, tested with
the C interface)."""

from __future__ import annotations

import fpdscan


def test_model_names_come_from_the_library() -> None:
    assert [fpdscan.model_name(c) for c in (229, 111, 146, 0, 230)] == [
        "model 4", "model 1", "model C", None, None]


def test_the_library_lists_the_addresses_a_scan_sends_from(two_adapters) -> None:
    assert fpdscan.adapters() == [fpdscan.Adapter("fpa0", "10.77.1.1", "255.255.255.0"),
                                  fpdscan.Adapter("fpb0", "10.77.2.1", "255.255.255.0")]


def test_network_devices_name_the_adapter_they_answered_on(two_adapters) -> None:
    devices = fpdscan.scan(timeout=1.0, generation=4)
    placed = sorted((d.address, d.serial, d.interface, d.local_address, d.off_subnet,
                     d.subnet_hint) for d in devices)
    assert placed == [
        ("10.77.1.20", "AAAA000000001", "fpa0", "10.77.1.1", False, None),
        ("10.77.2.30", "BBBB000000003", "fpb0", "10.77.2.1", False, None),
        ("10.77.2.30", "CCCC000000004", "fpb0", "10.77.2.1", False, None),
        ("10.77.2.31", "BBBB000000003", "fpb0", "10.77.2.1", False, None),
        ("192.168.77.7", "STRAY00000002", "fpa0", "10.77.1.1", True,
         ("10.77.1.1/24", "10.77.1.0/24", "192.168.77.0/24")),
    ]


def test_loopback_finds_and_usb_devices(fpdsim, monkeypatch) -> None:
    fpdsim("addr=127.0.0.2,gen=4,serial=LOOPBACK00001")
    monkeypatch.setenv("FAKE_MORVANE_DEVICES", "vorn4 wide")
    devices = fpdscan.scan(timeout=0.5, from_address="127.0.0.1", generation=4, usb=True)
    assert [(d.source, d.interface, d.local_address) for d in devices] == [
        ("usb", None, None), ("network", "loopback", "127.0.0.1")]
