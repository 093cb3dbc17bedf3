"""python -m fpdscan: one scan, printed as the fpdscan command prints it.

The table is made here, from the library's own adapter list, rather than by running the
fpdscan command: the package is installed on its own (pip), where that command may be absent
or of another version, and its table must not depend on what else is installed."""

from __future__ import annotations

import argparse
import ipaddress
import sys
import time
from typing import List, Optional, Set

from . import _table
from ._adapters import Adapter, adapters, is_local_address
from ._conflicts import ConflictTracker, conflicts_of_set
from ._device import Device
from ._errors import FpdscanError, UsbEnumerationError
from ._native import E_SEND_INCOMPLETE, E_SCAN_FAILED
from ._port import port_failure_text
from ._scan import FULL_TEXT, REMEMBERED_DEVICE_LIMIT, Arrivals, _arrivals, dropped_text
from ._scanner import Scanner

USB_LIBRARY = "libMorvane.so"
# Off-subnet devices named one by one on stderr; a flood of them gets one closing line.
OFF_SUBNET_WARNINGS = 10
# The --sort order: network devices before USB ones, then the chosen key.
SORT_KEYS = ("address", "serial", "product")


def _address_numbers(text: Optional[str]) -> tuple:
    # 10.0.0.9 sorts before 10.0.0.10.
    try:
        parts = tuple(int(p) for p in (text or "").split("."))
    except ValueError:
        parts = ()
    return parts if len(parts) == 4 else (0, 0, 0, 0)


def _sort_key(key: str, device: Device) -> tuple:
    return (device.source != "network",
            device.product_code if key == "product" else 0,
            _address_numbers(device.address) if key == "address" else (0, 0, 0, 0),
            device.serial_bytes, device.address or "")


def _adapter_text(adapter: Adapter) -> str:
    # Linux allows control bytes in interface names; they are escaped as the table does.
    return _table.terminal_text(adapter.name.encode("utf-8"))


def _from_address(text: str) -> str:
    try:
        ipaddress.IPv4Address(text)
    except ValueError:
        raise argparse.ArgumentTypeError(
            f"needs a local IPv4 address such as 192.168.1.10 (got {text!r})") from None
    return text


def _seconds(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = -1.0
    if not 0 <= value <= 3600:
        raise argparse.ArgumentTypeError(
            f"must be a number of seconds from 0 to 3600 (got {text!r})")
    return value


def _usb_failure_text(error: FpdscanError) -> str:
    if isinstance(error, UsbEnumerationError):
        return (f"USB listing failed: the USB library {USB_LIBRARY} reported "
                f"{error.vendor_result}")
    texts = {
        2: f"USB connection library {USB_LIBRARY} made no connection object",
        9: f"USB connection library {USB_LIBRARY} not found (run 'fpdscan doctor' to see "
           "where it was looked for)",
        10: f"USB connection library {USB_LIBRARY} lacks an entry point "
            "(CreateFpdConnectionObj or DestroyFpdConnectionObj)",
    }
    return texts.get(error.code, f"USB connection library {USB_LIBRARY} failed to list its "
                                 f"devices (code {error.code})")


def _network_failure_text(code: int, from_address: Optional[str]) -> str:
    where = from_address or "every adapter"
    if code == E_SCAN_FAILED:
        return f"scan from {where} failed (address not usable?)"
    if code == E_SEND_INCOMPLETE:
        return (f"the request could not be sent from {where} (is it an address of this "
                "machine, with a route for broadcasts?)")
    return f"network scan from {where} failed (code {code})"


class _Run:
    """One scan and its table: the command's rules for placement, conflicts and summary."""

    def __init__(self, args: argparse.Namespace) -> None:
        self.args = args
        self.network = not args.usb_only
        self.usb = args.usb or args.usb_only
        self.local: Optional[List[Adapter]] = None
        if self.network:
            try:
                self.local = adapters()
            except FpdscanError:
                self.local = None  # placement cannot be told; the scan goes on without it
        self.failed = False
        self.sendable = True
        self.counts = {"network": 0, "usb": 0}
        self.conflicts = ConflictTracker()
        self.off_subnet = 0
        self.held: List[Device] = []
        self.full_warned = False
        # The command's check of the scanner's port, where it can be made (Linux's /proc).
        self.port_failure = (port_failure_text()
                             if self.network and sys.platform.startswith("linux") else None)

    def warn(self, text: str) -> None:
        print(f"fpdscan: {text}", file=sys.stderr, flush=True)

    def fail(self, text: str) -> None:
        self.failed = True
        self.warn(text)

    def local_list(self) -> str:
        return ", ".join(f"{_adapter_text(a)} {a.address}" for a in self.local or [])

    def sent_from(self) -> str:
        if self.args.from_address:
            for a in self.local or []:
                if a.address == self.args.from_address:
                    return f"{_adapter_text(a)} {a.address}"
            return self.args.from_address
        return self.local_list() if self.local is not None else "every adapter"

    def no_adapter(self) -> bool:
        return not self.args.from_address and self.local is not None and not self.local

    def handle(self, device: Device) -> None:
        self.counts[device.source] += 1
        conflict = self.conflicts.check(device)
        if device.source == "network" and device.off_subnet:
            self.off_subnet += 1
            if self.off_subnet <= OFF_SUBNET_WARNINGS:
                who = (f"{_table.terminal_text((device.address or '').encode())} (serial "
                       f"{_table.terminal_text(device.serial_bytes)})")
                if device.subnet_hint is not None:
                    adapter = _table.terminal_text((device.interface or "").encode())
                    local, detector, other = device.subnet_hint
                    self.warn(f"{who} answered on {adapter} ({local}), outside its subnet: "
                              f"give the detector an address in {detector}, or {adapter} one "
                              f"in {other}")
                else:
                    self.warn(f"{who} answered, but its address fits no adapter's subnet, so "
                              "it is likely not reachable for imaging; the scan was sent from "
                              f"{self.sent_from()}")
        if self.args.sort:
            self.held.append(device)
        else:
            print(_table.row(device, conflict is not None), flush=True)

    def scan(self, found: Arrivals, scanner: Scanner) -> None:
        usb_devices: List[Device] = []
        scanner.on_usb = usb_devices.append
        sent = False
        if self.network:
            if self.no_adapter():
                self.sendable = False
                self.fail("nothing was sent: no adapter besides loopback has an IPv4 address; "
                          "connect the detector network, or scan with --from ADDR (see "
                          "'fpdscan doctor')")
            elif self.port_failure is not None:
                self.sendable = False
                self.fail(self.port_failure)
            else:
                try:
                    scanner.scan_network(self.args.from_address, self.args.generation or None)
                    sent = True
                    if scanner.send_failures.failed:
                        self.warn(scanner.send_failures.text())
                except FpdscanError as error:
                    self.network_failed(error.code)
        if self.usb:
            try:
                scanner.scan_usb()
            except FpdscanError as error:
                self.fail(_usb_failure_text(error))
            for device in usb_devices:
                self.handle(device)
        if not sent:
            return
        # The listening time counts from the request as it went out, after the USB listing.
        seen: Set[tuple] = set()
        for device in _arrivals(found, time.monotonic() + self.args.timeout):
            if device.key in seen:  # both generations and resends answer alike
                continue
            if len(seen) < REMEMBERED_DEVICE_LIMIT:
                seen.add(device.key)
            elif not self.full_warned:
                self.full_warned = True
                self.warn(FULL_TEXT)
            self.handle(device)
        dropped = found.take_dropped()
        if dropped:
            self.warn(dropped_text(dropped))

    def network_failed(self, code: int) -> None:
        frm = self.args.from_address
        if frm and self.local is not None and not is_local_address(frm, self.local):
            self.sendable = False
            local = self.local_list()
            self.fail(f"nothing was sent: {frm} is not an address of this machine ("
                      + (f"its addresses: {local}" if local else "it has none besides loopback")
                      + ")")
        else:
            self.fail(_network_failure_text(code, frm))

    def print_held(self) -> None:
        marks = conflicts_of_set(self.held)
        order = sorted(range(len(self.held)),
                       key=lambda i: _sort_key(self.args.sort, self.held[i]))
        for i in order:
            print(_table.row(self.held[i], marks[i]))

    def summary(self, seconds: float) -> str:
        scanned = nothing_sent = ""
        if self.network:
            if self.no_adapter():
                nothing_sent = "no adapter to send from"
            elif not self.sendable:
                nothing_sent = "the request could not be sent"
            else:
                scanned = _table.scanned_text(self.sent_from(), self.args.generation,
                                              f"listening {self.args.timeout:.1f} s")
        return _table.summary(self.counts["network"], self.counts["usb"], seconds,
                              conflicts=self.conflicts.count, scanned=scanned,
                              nothing_sent=nothing_sent)


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m fpdscan",
        description="Find flat-panel detectors and print one table row per device, with the "
                    "local adapter whose subnet holds it. Exit status: 0 found, 1 none "
                    "found, 2 failure.")
    parser.add_argument("-f", "--from", dest="from_address", metavar="ADDR", type=_from_address,
                        help="local IPv4 address to send from (default: every adapter)")
    parser.add_argument("-g", "--generation", type=int, choices=(0, 4, 5), default=0,
                        help="protocol generation, 0 for both (default 0)")
    parser.add_argument("-t", "--timeout", type=_seconds, default=2.0, metavar="S",
                        help="seconds to listen after the request (default 2)")
    parser.add_argument("-s", "--sort", choices=SORT_KEYS,
                        help="print the table at the end, sorted")
    usb = parser.add_mutually_exclusive_group()
    usb.add_argument("-u", "--usb", action="store_true", help="also list the USB devices")
    usb.add_argument("--usb-only", action="store_true", help="list the USB devices only")
    args = parser.parse_args(argv)
    if args.usb_only and (args.from_address or args.generation):
        parser.error("--usb-only sends no network request: drop --from and --generation")

    start = time.monotonic()
    run = _Run(args)
    found = Arrivals()
    # A table header over nothing but a failure would read as an empty scan.
    if not (run.network and (run.no_adapter() or run.port_failure)) or run.usb:
        print(_table.header(), flush=True)
    try:
        with Scanner(on_network=found.put) as scanner:
            run.scan(found, scanner)
    except FpdscanError as error:
        run.fail(str(error))
    except KeyboardInterrupt:
        pass
    run.print_held()
    if run.off_subnet > OFF_SUBNET_WARNINGS:
        run.warn(f"{run.off_subnet - OFF_SUBNET_WARNINGS} more devices answered from addresses "
                 "that fit no adapter's subnet")
    print(run.summary(time.monotonic() - start), flush=True)
    if run.failed:
        return 2
    return 0 if run.counts["network"] + run.counts["usb"] else 1


if __name__ == "__main__":
    sys.exit(main())
