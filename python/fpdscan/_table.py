"""The table that the fpdscan command prints, row for row, and its summary line."""

from __future__ import annotations

from ._device import Device

# SOURCE, ADDRESS, PRODUCT, CONFIG, ADAPTER, NOTE, spaces included; SERIAL/NAME comes last.
_WIDTHS = (9, 17, 17, 8, 25, 11)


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
    cells = ("SOURCE", "ADDRESS", "PRODUCT", "CONFIG", "ADAPTER", "NOTE")
    return "".join(_cell(c, w) for c, w in zip(cells, _WIDTHS)) + "SERIAL/NAME"


def row(device: Device, conflict: bool = False) -> str:
    """One device as a table line. NOTE says "conflict" when `conflict`, and "off-subnet"
    for a network device the library found off-subnet."""
    if device.source == "usb":
        cells = ("usb", "-", _product(device), "-", "-", "-")
        return "".join(_cell(c, w) for c, w in zip(cells, _WIDTHS)) + terminal_text(
            device.serial_bytes.split(b"\0", 1)[0])
    config = str(device.config_byte) if device.config_block is not None else "-"
    adapter = (f"{terminal_text(device.interface.encode())} {device.local_address}"
               if device.interface is not None else "-")
    note = "conflict" if conflict else "off-subnet" if device.off_subnet else "-"
    cells = ("network", terminal_text((device.address or "").encode()), _product(device), config,
             adapter, note)
    # The whole serial field through its last nonzero byte, as the command shows it.
    return "".join(_cell(c, w) for c, w in zip(cells, _WIDTHS)) + terminal_text(
        device.serial_bytes)


def scanned_text(sent_from: str, generation: int, listen_text: str) -> str:
    """What was scanned: "sent from eth0 10.0.0.5 (generations 4 and 5), listening 2.0 s"."""
    generations = {0: "generations 4 and 5", 4: "generation 4"}.get(generation, "generation 5")
    return f"sent from {sent_from} ({generations}), {listen_text}"


def summary(network: int, usb: int, seconds: float, verb: str = "found", conflicts: int = 0,
            scanned: str = "", nothing_sent: str = "") -> str:
    """The closing line; with no device and `nothing_sent` set it says that instead."""
    total = network + usb
    tail = f" in {seconds:.1f} s"
    if total == 0 and nothing_sent:
        return f"nothing scanned: {nothing_sent}"
    if total == 0:
        line = f"no device {verb}{tail}"
    else:
        noun = "device" if total == 1 else "devices"
        line = f"{total} {noun} {verb} ({network} network, {usb} USB){tail}"
    if conflicts:
        line += f", {conflicts} address conflict{'' if conflicts == 1 else 's'}"
    if nothing_sent:
        line += f"; nothing sent on the network: {nothing_sent}"
    elif scanned:
        line += f"; {scanned}"
    return line
