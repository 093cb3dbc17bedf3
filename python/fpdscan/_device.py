"""Device: one found detector, copied out of the library's callback record."""

from __future__ import annotations

import ctypes
import time as _time
from dataclasses import dataclass, field
from typing import Optional, Tuple

from . import _native


def model_name(product_code: int) -> Optional[str]:
    """The neutral model name of a product code, as the library names it, or None when the
    code is not known."""
    name = _native.library().fpdscan_model_name(product_code)
    return name.decode("ascii") if name is not None else None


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
    `interface` and `local_address` name the local adapter a network device's reply arrived
    on, and this machine's address there, as the library measured it ("loopback" and the
    loopback address for 127.0.0.0/8); where the library could not tell, the adapter whose
    IPv4 subnet holds the device's address. Both are None for USB devices and for a device
    that cannot be placed. `off_subnet` is True when the device's address is outside that
    adapter's subnet (or, not placed, every adapter's): it answered, but is likely not
    reachable for imaging; `subnet_hint` then holds the adapter's address with its prefix,
    the subnet the device would need an address in and the one the adapter would (None when
    the device is not placed).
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
    off_subnet: bool = False
    subnet_hint: Optional[Tuple[str, str, str]] = field(default=None, repr=False)

    @property
    def key(self) -> tuple:
        """The identity that reports a device once: source, address and serial bytes."""
        return (self.source, self.address, self.serial_bytes)

    @classmethod
    def from_network(cls, record: _native.NetDevice,
                     placement: Optional[_native.Placement] = None) -> "Device":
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
            interface=(_text(placement.adapter) or None) if placement is not None else None,
            local_address=(_text(placement.local_address) or None
                           if placement is not None and placement.adapter else None),
            off_subnet=placement is not None and placement.off_subnet != 0,
            subnet_hint=((_text(placement.local_subnet), _text(placement.detector_subnet),
                          _text(placement.adapter_subnet))
                         if placement is not None and placement.off_subnet and placement.adapter
                         else None),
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
