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
