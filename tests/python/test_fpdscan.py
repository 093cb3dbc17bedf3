"""The fpdscan package against fpdsim and hand-made replies, inside a network namespace."""

from __future__ import annotations

import os
import re
import subprocess
import sys
import threading
import time
from typing import List

import pytest

import fpdscan
from conftest import required_env, send_datagram, serial_reply

GEN4 = "addr=127.0.0.2,gen=4,variant=serial19,product=111,serial=PYTEST4LONG00000019"
GEN5 = "addr=127.0.0.3,gen=5,variant=config256,product=146,serial=PYTEST5CONF01,config=7"
# What scan() must report of the two, in field order of Device.
EXPECTED = {
    "PYTEST4LONG00000019": ("network", "127.0.0.2", 111, "model 1", None, 4),
    "PYTEST5CONF01": ("network", "127.0.0.3", 146, "model C", 7, 5),
}


def test_scan_reports_each_detector_once_with_its_fields(fpdsim) -> None:
    fpdsim(GEN4, GEN5)
    before = time.time()
    devices = fpdscan.scan(timeout=1.0, from_address="127.0.0.1")
    assert sorted(d.serial for d in devices) == sorted(EXPECTED)  # once, despite 2 requests
    for d in devices:
        assert (d.source, d.address, d.product_code, d.model, d.config_byte,
                d.generation) == EXPECTED[d.serial]
        assert d.serial_bytes == d.serial.encode()
        assert before <= d.time <= time.time()
        assert (d.config_block is not None) == (d.config_byte is not None)
    config = next(d for d in devices if d.generation == 5).config_block
    assert len(config) == 512 and config[226] == 7


@pytest.mark.parametrize("generation, serials", [
    (4, ["PYTEST4LONG00000019"]),
    (5, ["PYTEST5CONF01"]),
    (None, ["PYTEST4LONG00000019", "PYTEST5CONF01"]),
])
def test_generation_selects_the_detectors_that_answer(fpdsim, generation, serials) -> None:
    fpdsim(GEN4, GEN5)
    devices = fpdscan.scan(timeout=1.0, from_address="127.0.0.1", generation=generation)
    assert sorted(d.serial for d in devices) == serials


@pytest.mark.parametrize("kwargs, error, code", [
    ({"from_address": "not an address"}, fpdscan.FpdscanError, 20),
    ({"from_address": "10.77.250.1"}, fpdscan.FpdscanError, 32),
    ({"from_address": "127.0.0.1", "generation": 3}, ValueError, None),
    ({"from_address": "::1"}, fpdscan.FpdscanError, 20),
    # ctypes would cut the text at the NUL and scan from 127.0.0.1.
    ({"from_address": "127.0.0.1\x00junk"}, ValueError, None),
])
def test_failures_raise_with_the_librarys_text(kwargs, error, code) -> None:
    with pytest.raises(error) as raised:
        fpdscan.scan(timeout=0.1, **kwargs)
    if code is not None:
        assert raised.value.code == code
        assert str(raised.value) == fpdscan.result_text(code)


def test_send_failures_name_the_address_and_the_cause() -> None:
    with fpdscan.Scanner() as scanner:
        scanner.scan_network("127.0.0.1", 4)
        assert scanner.send_failures == fpdscan.SendFailures(1, 0, [])
        assert scanner.send_failures.text() == ""
        with pytest.raises(fpdscan.FpdscanError):
            scanner.scan_network("10.77.250.1")
        failures = scanner.send_failures
        assert (failures.requests, failures.failed) == (2, 2)
        assert failures.first == [("10.77.250.1", "not an address of this machine")] * 2
        assert failures.text() == ("2 of 2 requests could not be sent (10.77.250.1: not an "
                                   "address of this machine, 10.77.250.1: not an address of "
                                   "this machine)")


@pytest.mark.parametrize("interval", [0, -1.0, 0.099, 3600.5])
def test_watch_refuses_the_intervals_the_command_refuses(interval) -> None:
    with pytest.raises(ValueError, match=r"^interval must be milliseconds from 100 to 3600000"):
        next(fpdscan.watch(interval=interval, rounds=None))


def test_replies_and_devices_are_bounded_as_the_commands() -> None:
    from fpdscan import _scan
    arrivals = _scan.Arrivals()
    device = object()
    for _ in range(_scan.QUEUE_LIMIT + 5):
        arrivals.put(device)  # type: ignore[arg-type]
    assert arrivals.take_dropped() == 5
    assert _scan.dropped_text(5) == ("5 replies were dropped: they arrived faster than they "
                                     "could be shown")
    remembered = _scan.Remembered()
    for n in range(_scan.REMEMBERED_DEVICE_LIMIT):
        assert remembered.first_time((n,))
    assert not remembered.first_time((0,))
    with pytest.warns(RuntimeWarning, match="more than 65536 distinct devices answered"):
        assert remembered.first_time(("beyond",))
    assert remembered.first_time(("beyond",))  # shown every time it answers


def test_bytes_that_are_not_text_are_kept() -> None:
    found: List[fpdscan.Device] = []
    with fpdscan.Scanner(on_network=found.append):
        for serial in (b"BAD\xff\xfeSERIAL12", b"ABC\0HIDDEN123", b"ABC\0OTHER4567"):
            send_datagram(serial_reply(229, serial))
        deadline = time.monotonic() + 10
        while len(found) < 3 and time.monotonic() < deadline:
            time.sleep(0.02)
    assert [d.serial for d in found] == ["BAD\ufffd\ufffdSERIAL12", "ABC", "ABC"]
    assert [d.serial_bytes for d in found] == [b"BAD\xff\xfeSERIAL12", b"ABC\0HIDDEN123",
                                               b"ABC\0OTHER4567"]
    assert found[1].key != found[2].key  # bytes after a zero keep two devices apart
    from fpdscan._table import row
    # The table hides no byte of the field, also those after a zero byte.
    assert [row(d).split()[-1] for d in found] == ["BAD\\xff\\xfeSERIAL12",
                                                  "ABC\\x00HIDDEN123", "ABC\\x00OTHER4567"]


def test_scanner_calls_back_on_another_thread_and_never_after_close(fpdsim) -> None:
    fpdsim(GEN4, GEN5)
    threads = set()
    closed = threading.Event()
    late: List[fpdscan.Device] = []

    def on_network(device: fpdscan.Device) -> None:
        threads.add(threading.get_ident())
        if closed.is_set():
            late.append(device)

    with fpdscan.Scanner(on_network=on_network) as scanner:
        scanner.scan_network("127.0.0.1")
        time.sleep(0.5)
        scanner.scan_network("127.0.0.1")  # replies under way while it closes
    closed.set()
    time.sleep(0.3)
    assert threads and threading.get_ident() not in threads
    assert late == []
    with pytest.raises(ValueError):
        scanner.scan_network("127.0.0.1")


def test_watch_reports_new_changed_and_lost(fpdsim) -> None:
    sim = fpdsim(GEN4, GEN5)
    events = []
    for kind, device in fpdscan.watch(interval=0.4, lost_after=4, rounds=30,
                                      from_address="127.0.0.1"):
        events.append((kind, device.serial, device.config_byte))
        if len(events) == 2:
            # The configuration detector comes back with another configuration byte; the
            # other one answers on unchanged, which is no event.
            sim.stop()
            sim = fpdsim(GEN4, GEN5.replace("config=7", "config=9"))
        elif kind == "=":
            sim.stop()  # both detectors go silent
        elif sum(1 for e in events if e[0] == "-") == 2:
            break
    assert sorted(events[:2]) == sorted([("+", "PYTEST4LONG00000019", None),
                                         ("+", "PYTEST5CONF01", 7)])
    assert events[2] == ("=", "PYTEST5CONF01", 9)
    assert sorted(events[3:]) == sorted([("-", "PYTEST4LONG00000019", None),
                                         ("-", "PYTEST5CONF01", 9)])


@pytest.fixture
def usb_env(monkeypatch):
    for name in ("FAKE_MORVANE_RESULT", "FAKE_MORVANE_NULL_OBJECT"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("FAKE_MORVANE_DEVICES", "vornC-100;camera;vorn4 wide;vorn4 wide")
    return monkeypatch


def test_usb_devices_are_listed(usb_env) -> None:
    devices = fpdscan.scan(usb=True, network=False)
    assert [(d.source, d.serial, d.product_code, d.model) for d in devices] == [
        ("usb", "vornC-100", 146, "model C"),
        ("usb", "vorn4 wide", 229, "model 4"),
        ("usb", "vorn4 wide", 229, "model 4"),
    ]


@pytest.mark.parametrize("env, error, code, vendor", [
    ({"FAKE_MORVANE_RESULT": "9"}, fpdscan.UsbEnumerationError, -3, 9),
    ({"FAKE_MORVANE_RESULT": "2"}, fpdscan.UsbEnumerationError, -3, 2),
    ({"FAKE_MORVANE_NULL_OBJECT": "1"}, fpdscan.FpdscanError, 2, None),
])
def test_usb_failures_keep_the_vendors_result_apart(usb_env, env, error, code, vendor) -> None:
    for name, value in env.items():
        usb_env.setenv(name, value)
    with pytest.raises(error) as raised:
        fpdscan.scan(usb=True, network=False)
    assert type(raised.value) is error and raised.value.code == code
    if vendor is not None:
        assert raised.value.vendor_result == vendor
        assert str(raised.value).endswith(f"the USB library reported {vendor}")


def test_an_exception_in_the_usb_callback_reaches_the_caller(usb_env) -> None:
    seen = []

    def on_usb(device: fpdscan.Device) -> None:
        seen.append(device.serial)
        raise KeyError(device.serial)

    with fpdscan.Scanner(on_usb=on_usb) as scanner:
        with pytest.raises(KeyError, match="vornC-100"):
            scanner.scan_usb()
    assert len(seen) == 3  # the other devices were still listed


def _both(args: List[str]) -> tuple:
    """python -m fpdscan and the fpdscan command with the same arguments, one after the
    other; each result with the seconds of its summary line masked."""
    env = dict(os.environ, PYTHONPATH=required_env("FPDSCAN_PYTHON_DIR"))
    results = []
    for command, command_env in (([sys.executable, "-m", "fpdscan"], env),
                                 ([required_env("FPDSCAN_CLI")], None)):
        r = subprocess.run(command + args, env=command_env, capture_output=True, text=True,
                           timeout=60)
        results.append((r.returncode, re.sub(r" in \d+\.\d s", " in S s", r.stdout), r.stderr))
    return tuple(results)


def test_module_prints_the_table_of_the_command(fpdsim) -> None:
    fpdsim(GEN4, GEN5)
    ours, theirs = _both(["--from", "127.0.0.1", "--timeout", "1"])
    assert ours[0] == theirs[0] == 0, ours[2] + theirs[2]
    ours_lines, theirs_lines = ours[1].splitlines(), theirs[1].splitlines()
    assert len(ours_lines) == 4 and ours_lines[0] == theirs_lines[0]
    assert sorted(ours_lines[1:-1]) == sorted(theirs_lines[1:-1])  # in the order they answered
    assert ours_lines[-1] == theirs_lines[-1]
    assert "loopback 127.0.0.1" in ours_lines[1]


def test_module_table_behind_two_adapters_is_the_commands(two_adapters) -> None:
    """Adapter, off-subnet note and its warning, both rows of each conflict, the count."""
    ours, theirs = _both(["-g", "4", "-t", "1", "--sort", "address"])
    assert ours == theirs
    assert ours[0] == 0 and "off-subnet STRAY00000002" in ours[1]
    assert ours[1].count("conflict ") == 3 and ", 2 address conflicts; sent from fpa0 " in ours[1]
    assert ("192.168.77.7 (serial STRAY00000002) answered on fpa0 (10.77.1.1/24), outside its "
            "subnet: give the detector an address in 10.77.1.0/24, or fpa0 one in "
            "192.168.77.0/24") in ours[2]

    # Printed as they answer, the row that reveals a conflict depends on the order of the
    # replies; everything else does not.
    ours, theirs = _both(["-g", "4", "-t", "1"])
    unmarked = [sorted(out.replace("conflict ", "-        ").splitlines()) for out in
                (ours[1], theirs[1])]
    assert unmarked[0] == unmarked[1] and ours[2] == theirs[2] and ours[0] == theirs[0] == 0


def test_module_names_the_holder_of_the_port_as_the_command_does() -> None:
    import socket
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # no address reuse
    holder.bind(("0.0.0.0", 27999))
    try:
        ours, theirs = _both(["--from", "127.0.0.1", "-t", "0.2"])
    finally:
        holder.close()
    assert ours == theirs
    assert ours[0] == 2
    assert re.search(r"^fpdscan: nothing was sent: UDP port 27999 is held without address "
                     r"reuse by pid \d+ \(", ours[2]), ours[2]


@pytest.mark.parametrize("args", [
    ["-t", "0.2"],  # no adapter but loopback
    ["--from", "10.77.250.1", "-t", "0.2"],  # not an address of this machine
])
def test_module_says_why_nothing_was_scanned_as_the_command_does(args) -> None:
    ours, theirs = _both(args)
    assert ours == theirs and ours[0] == 2
    assert ours[2].startswith("fpdscan: nothing was sent: ")


@pytest.mark.parametrize("args", [
    ["--from", "not an address"], ["--from", "10.77.1"], ["-t", "-1"], ["-t", "3601"],
    ["-g", "3"], ["--usb-only", "-f", "127.0.0.1"],
])
def test_module_refuses_bad_usage_before_it_scans(args) -> None:
    ours, theirs = _both(args)
    assert ours[0] == theirs[0] == 2 and ours[1] == theirs[1] == ""


def test_library_version_is_the_builds() -> None:
    assert fpdscan.library_version() == required_env("FPDSCAN_EXPECTED_VERSION")


def _run_python(code: str, env: dict, cwd) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=60)


def test_library_beside_the_package_is_found(tmp_path) -> None:
    import shutil
    shutil.copytree(os.path.join(required_env("FPDSCAN_PYTHON_DIR"), "fpdscan"),
                    tmp_path / "fpdscan")
    beside = tmp_path / "fpdscan" / "libfpdscan-c.so.1"
    shutil.copyfile(os.path.realpath(required_env("FPDSCAN_C_LIBRARY")), beside)
    env = {k: v for k, v in os.environ.items() if k not in ("FPDSCAN_C_LIBRARY", "PYTHONPATH")}
    code = ("import fpdscan; fpdscan.library_version(); "
            f"assert {str(beside)!r} in open('/proc/self/maps').read()")
    result = _run_python(code, env, tmp_path)
    assert result.returncode == 0, result.stderr


def test_a_wrong_library_path_is_an_error_not_a_fallback(tmp_path) -> None:
    env = dict(os.environ, FPDSCAN_C_LIBRARY=str(tmp_path / "missing.so"),
               PYTHONPATH=required_env("FPDSCAN_PYTHON_DIR"))
    result = _run_python("import fpdscan; fpdscan.library_version()", env, tmp_path)
    assert result.returncode != 0
    assert "FPDSCAN_C_LIBRARY" in result.stderr and "missing.so" in result.stderr


@pytest.mark.destroy_in_callback
def test_close_from_the_network_callback_stops_the_scanner(fpdsim) -> None:
    fpdsim(GEN4, GEN5)
    calls = []
    done = threading.Event()

    def on_network(device: fpdscan.Device) -> None:
        calls.append(device)
        scanner.close()  # "stop once it is found"
        done.set()

    scanner = fpdscan.Scanner(on_network=on_network)
    scanner.scan_network("127.0.0.1")
    assert done.wait(10)
    time.sleep(0.3)
    assert len(calls) == 1 and scanner.closed
