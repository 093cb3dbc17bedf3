"""Exceptions carrying the library's own text for a result code."""

from __future__ import annotations

from . import _native


def result_text(code: int) -> str:
    """The library's text for a result code of the C or the C++ interface."""
    return _native.library().fpdscan_result_text(code).decode("utf-8", "replace")


class FpdscanError(Exception):
    """A call of the library failed; `code` is its result code, str() its text."""

    def __init__(self, code: int, message: str = "") -> None:
        self.code = code
        super().__init__(message or result_text(code))


class UsbEnumerationError(FpdscanError):
    """The USB connection library's enumeration failed; `vendor_result` is its own result,
    which is not one of this library's codes even where the numbers agree."""

    def __init__(self, code: int, vendor_result: int) -> None:
        self.vendor_result = vendor_result
        super().__init__(code, f"{result_text(code)}: the USB library reported {vendor_result}")


def check(code: int) -> None:
    """Raises FpdscanError unless `code` is success."""
    if code != _native.OK:
        raise FpdscanError(code)
