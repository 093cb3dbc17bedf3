"""The table that the fpdscan command prints, row for row."""

from __future__ import annotations

from ._device import Device

_WIDTHS = (9, 17, 17, 8)  # SOURCE, ADDRESS, PRODUCT, CONFIG, spaces included


def terminal_text(raw: bytes) -> str:
    """Bytes from the wire made safe for a terminal: printable ASCII as it is, a backslash
    doubled, every other byte as \\xNN."""
    out = []
    for b in raw:
        if b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\x{b:02x}")
    return "".join(out)


def _cell(text: str, width: int) -> str:
    return text + " " * (width - len(text) if len(text) < width else 1)


def _product(device: Device) -> str:
    return f"{device.product_code} ({device.model})" if device.model else str(device.product_code)


def header() -> str:
    cells = ("SOURCE", "ADDRESS", "PRODUCT", "CONFIG")
    return "".join(_cell(c, w) for c, w in zip(cells, _WIDTHS)) + "SERIAL/NAME"


def row(device: Device) -> str:
    # The last column shows what a C reader of the field sees: up to the first zero byte.
    shown = terminal_text(device.serial_bytes.split(b"\0", 1)[0])
    config = str(device.config_byte) if device.config_block is not None else "-"
    cells = (device.source, terminal_text((device.address or "-").encode()), _product(device),
             config)
    return "".join(_cell(c, w) for c, w in zip(cells, _WIDTHS)) + shown


def summary(network: int, usb: int, seconds: float, verb: str = "found") -> str:
    total = network + usb
    tail = f" in {seconds:.1f} s"
    if total == 0:
        return f"no device {verb}{tail}"
    noun = "device" if total == 1 else "devices"
    return f"{total} {noun} {verb} ({network} network, {usb} USB){tail}"
