"""Device: one found detector, copied out of the library's callback record."""

from __future__ import annotations

import ctypes
import time as _time
from dataclasses import dataclass, field
from typing import Optional

from . import _native
from ._adapters import Adapter

_MODELS = {229: "model 4", 111: "model 1", 146: "model C"}


def model_name(product_code: int) -> Optional[str]:
    """The neutral model name of a product code, or None when the code is not known."""
    return _MODELS.get(product_code)


def _raw(record: ctypes.Structure, name: str) -> bytes:
    # Every byte of a char array field; reading the field itself stops at the first zero.
    offset = getattr(type(record), name).offset
    size = getattr(type(record), name).size
    return ctypes.string_at(ctypes.addressof(record) + offset, size)


def _field_bytes(raw: bytes) -> bytes:
    # The fixed field without its zero padding; bytes after a zero inside it are kept.
    return raw.rstrip(b"\0")


def _text(raw: bytes) -> str:
    # What a reader of C text sees: up to the first zero byte, invalid UTF-8 replaced.
    return raw.split(b"\0", 1)[0].decode("utf-8", "replace")


@dataclass(frozen=True)
class Device:
    """One detector as a scan found it.

    `serial` is the serial number (network) or the device name (USB) as text, up to the first
    zero byte, with bytes that are not UTF-8 replaced by U+FFFD; `serial_bytes` keeps every
    byte of the field as it came, so two devices whose serials differ only in such bytes stay
    apart. `config_block` is None unless the reply was a configuration reply. `generation` is
    4 or 5 for network finds and None for USB. `time` is when the library took the reply
    (network) or listed the device (USB), in seconds since 1970 like time.time().
    `interface` and `local_address` name the local adapter whose IPv4 subnet holds a network
    device's address, and this machine's address there ("loopback" and the loopback address
    for 127.0.0.0/8); both are None for USB devices, for an address that fits no adapter's
    subnet (the detector answered, but is likely not reachable for imaging), and when the
    adapter list could not be read.
    """

    source: str
    address: Optional[str]
    product_code: int
    model: Optional[str]
    serial: str
    serial_bytes: bytes = field(repr=False)
    config_byte: Optional[int]
    config_block: Optional[bytes] = field(repr=False)
    generation: Optional[int]
    time: float = field(compare=False)
    interface: Optional[str] = None
    local_address: Optional[str] = None

    @property
    def key(self) -> tuple:
        """The identity that reports a device once: source, address and serial bytes."""
        return (self.source, self.address, self.serial_bytes)

    @classmethod
    def from_network(cls, record: _native.NetDevice,
                     adapter: Optional[Adapter] = None) -> "Device":
        block = bytes(record.config_block)
        has_block = any(block)  # the library zero-fills the block of other replies
        raw = _raw(record, "serial_number")
        return cls(
            source="network",
            address=_text(_raw(record, "ip_address")),
            product_code=record.product_code,
            model=model_name(record.product_code),
            serial=_text(raw),
            serial_bytes=_field_bytes(raw),
            config_byte=record.config_byte if has_block else None,
            config_block=block if has_block else None,
            generation=record.generation,
            time=record.received_us / 1e6,
            interface=adapter.name if adapter is not None else None,
            local_address=adapter.address if adapter is not None else None,
        )

    @classmethod
    def from_usb(cls, record: _native.UsbDevice) -> "Device":
        raw = _raw(record, "name")
        return cls(
            source="usb",
            address=None,
            product_code=record.product_code,
            model=model_name(record.product_code),
            serial=_text(raw),
            serial_bytes=_field_bytes(raw),
            config_byte=None,
            config_block=None,
            generation=None,
            time=_time.time(),
        )
