"""Which local adapter a detector is placed on: the rule, the library's list, and the Device
fields that a scan fills from them."""

from __future__ import annotations

import pytest

import fpdscan
from fpdscan._adapters import loopback_adapter, subnet_of

LOCAL = [
    fpdscan.Adapter("eth0", "10.77.1.1", "255.255.255.0"),
    fpdscan.Adapter("eth1", "10.77.0.1", "255.255.0.0"),  # holds eth0's subnet too
    fpdscan.Adapter("wlan0", "192.168.10.5", "255.255.255.255"),
    fpdscan.Adapter("bad", "not an address", "255.0.0.0"),
]


@pytest.mark.parametrize("address, from_address, expected", [
    ("10.77.1.20", None, ("eth0", "10.77.1.1")),  # the first adapter in list order wins
    ("10.77.2.30", None, ("eth1", "10.77.0.1")),
    ("10.78.1.20", None, None),
    ("192.168.10.5", None, ("wlan0", "192.168.10.5")),  # a /32 holds only itself
    ("192.168.10.6", None, None),
    ("127.0.0.3", None, ("loopback", "127.0.0.1")),
    ("127.0.0.3", "127.0.0.9", ("loopback", "127.0.0.9")),
    ("127.0.0.3", "10.77.1.1", ("loopback", "127.0.0.1")),
    ("010.77.1.20", None, None),  # not how the system writes an address: placed nowhere
    ("10.77.1", None, None),
    ("", None, None),
    (None, None, None),
])
def test_an_address_is_placed_on_the_first_adapter_whose_subnet_holds_it(
        address, from_address, expected) -> None:
    found = subnet_of(address, LOCAL, loopback_adapter(from_address))
    assert (None if found is None else (found.name, found.address)) == expected


def test_the_library_lists_the_addresses_a_scan_sends_from(two_adapters) -> None:
    assert fpdscan.adapters() == [fpdscan.Adapter("fpa0", "10.77.1.1", "255.255.255.0"),
                                  fpdscan.Adapter("fpb0", "10.77.2.1", "255.255.255.0")]


def test_network_devices_name_their_adapter_and_off_subnet_ones_none(two_adapters) -> None:
    devices = fpdscan.scan(timeout=1.0, generation=4)
    placed = sorted((d.address, d.serial, d.interface, d.local_address) for d in devices)
    assert placed == [
        ("10.77.1.20", "AAAA000000001", "fpa0", "10.77.1.1"),
        ("10.77.2.30", "BBBB000000003", "fpb0", "10.77.2.1"),
        ("10.77.2.30", "CCCC000000004", "fpb0", "10.77.2.1"),
        ("10.77.2.31", "BBBB000000003", "fpb0", "10.77.2.1"),
        ("192.168.77.7", "STRAY00000002", None, None),
    ]


def test_loopback_finds_and_usb_devices(fpdsim, monkeypatch) -> None:
    fpdsim("addr=127.0.0.2,gen=4,serial=LOOPBACK00001")
    monkeypatch.setenv("FAKE_MORVANE_DEVICES", "vorn4 wide")
    devices = fpdscan.scan(timeout=0.5, from_address="127.0.0.1", generation=4, usb=True)
    assert [(d.source, d.interface, d.local_address) for d in devices] == [
        ("usb", None, None), ("network", "loopback", "127.0.0.1")]
