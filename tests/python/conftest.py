"""Fixtures of the Python package's tests: the namespace check, the package from the tree
and fpdsim. The runner (run_pytest.sh) sets FPDSCAN_C_LIBRARY, FPDSCAN_PYTHON_DIR, FPDSIM,
FPDSCAN_CLI and starts pytest inside a network namespace of its own."""

from __future__ import annotations

import os
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Iterator, List

import pytest


def _in_own_namespace() -> bool:
    outer = os.environ.get("FPDSCAN_OUTER_NETNS", "")
    return bool(outer) and os.readlink("/proc/self/ns/net") != outer


def pytest_configure(config: pytest.Config) -> None:
    # These tests send datagrams: never from the namespace that the runner started in.
    if not _in_own_namespace():
        raise pytest.UsageError(
            "not inside a fresh network namespace (FPDSCAN_OUTER_NETNS); run through "
            "tests/python/run_pytest.sh or scripts/in-netns.sh; refusing to send anything")
    package_dir = os.environ.get("FPDSCAN_PYTHON_DIR")
    if package_dir:
        sys.path.insert(0, package_dir)


def required_env(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set; the runner sets it")
    return value


class Simulator:
    """One fpdsim process with the given detectors, ready when made."""

    def __init__(self, detectors: List[str], work: Path) -> None:
        ready = work / f"fpdsim-{len(list(work.iterdir()))}.ready"
        args = [required_env("FPDSIM"), "--quiet", "--duration", "60", "--ready-file", str(ready)]
        for detector in detectors:
            args += ["--detector", detector]
        self.process = subprocess.Popen(args)
        deadline = time.monotonic() + 10
        while not (ready.exists() and ready.stat().st_size > 0):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                pytest.fail("fpdsim did not get ready")
            time.sleep(0.02)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)


@pytest.fixture
def fpdsim() -> Iterator[Callable[..., Simulator]]:
    """Starts simulators: fpdsim("addr=127.0.0.2,gen=4,...", ...); all stop at the end."""
    started: List[Simulator] = []
    with tempfile.TemporaryDirectory() as work:
        def start(*detectors: str) -> Simulator:
            sim = Simulator(list(detectors), Path(work))
            started.append(sim)
            return sim
        yield start
        for sim in started:
            sim.stop()


def send_datagram(data: bytes, source: str = "127.0.0.5") -> None:
    """Sends one datagram to the scanner's port on loopback, as a detector would."""
    assert _in_own_namespace()
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((source, 0))
        s.sendto(data, ("127.0.0.1", 27999))


def serial_reply(product_code: int, serial: bytes) -> bytes:
    """A generation-4 short-layout serial reply with 13 serial bytes."""
    assert len(serial) == 13
    payload = bytes([0x00, product_code & 0xFF, product_code >> 8]) + serial
    body_length = len(payload) + 3
    return (bytes([0x55, 0xAB, 0xA5, 0x00, 0x55, body_length >> 8, body_length & 0xFF, 1, 0,
                   0x60]) + payload + bytes([0x00, 0xAA]))


# The detectors behind two adapters, as in the field: one on each subnet, one with an address
# from another site, and two address conflicts (two serials from 10.77.2.30, one serial from
# 10.77.2.30 and 10.77.2.31).
TWO_ADAPTER_DETECTORS = [
    "addr=10.77.1.20,serial=AAAA000000001",
    "addr=192.168.77.7,serial=STRAY00000002",
    "addr=10.77.2.30,serial=BBBB000000003",
    "addr=10.77.2.30,serial=CCCC000000004",
    "addr=10.77.2.31,serial=BBBB000000003",
]


def _ip(*args: str) -> None:
    subprocess.run(["ip"] + list(args), check=True)


@pytest.fixture
def two_adapters(tmp_path: Path) -> Iterator[None]:
    """Adapters fpa0 10.77.1.1/24 and fpb0 10.77.2.1/24 here; behind each, its veth peer in a
    namespace of that wire's own, where fpdsim plays its part of TWO_ADAPTER_DETECTORS, so
    that each detector hears only the adapter its wire goes to."""
    assert _in_own_namespace()
    wires = (("fpa0", "10.77.1.1/24", ["10.77.1.20/24", "192.168.77.7/24"]),
             ("fpb0", "10.77.2.1/24", ["10.77.2.30/24", "10.77.2.31/24"]))
    children = []
    try:
        for name, cidr, addresses in wires:
            ready = tmp_path / f"{name}.ready"
            hosts = {a.split("/")[0] for a in addresses}
            script = (
                f"echo ns > {ready}.ns; "
                f"for i in $(seq 200); do ip link show {name}p >/dev/null 2>&1 && break; "
                "sleep 0.05; done; ip link set lo up && "
                + "".join(f"ip addr add {a} dev {name}p && " for a in addresses)
                + f"ip link set {name}p up && "
                f"exec {required_env('FPDSIM')} --quiet --duration 60 --ready-file {ready}"
                + "".join(f" --detector {d}" for d in TWO_ADAPTER_DETECTORS
                          if d.split(",")[0][len("addr="):] in hosts))
            child = subprocess.Popen(["unshare", "--net", "/bin/sh", "-c", script])
            children.append((child, ready))
            deadline = time.monotonic() + 10
            while not Path(f"{ready}.ns").exists():
                if child.poll() is not None or time.monotonic() > deadline:
                    pytest.fail("the detectors' namespace was not made")
                time.sleep(0.02)
            _ip("link", "add", name, "type", "veth", "peer", "name", name + "p")
            _ip("link", "set", name + "p", "netns", str(child.pid))
            _ip("addr", "add", cidr, "dev", name)
            _ip("link", "set", name, "up")
        # Replies from the stray address have no route back here: no reverse-path filter.
        for conf in ("all", "default", "fpa0", "fpb0"):
            Path(f"/proc/sys/net/ipv4/conf/{conf}/rp_filter").write_text("0\n")
        deadline = time.monotonic() + 10
        for child, ready in children:
            while not (ready.exists() and ready.stat().st_size > 0):
                if child.poll() is not None or time.monotonic() > deadline:
                    pytest.fail("fpdsim behind the two adapters did not get ready")
                time.sleep(0.02)
        yield
    finally:
        for child, _ in children:
            if child.poll() is None:
                child.terminate()
            child.wait(timeout=10)
        for name, _, _ in wires:
            subprocess.run(["ip", "link", "del", name], stderr=subprocess.DEVNULL)
