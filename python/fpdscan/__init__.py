"""Find flat-panel X-ray detectors on the local IPv4 networks and on USB.

    >>> import fpdscan
    >>> fpdscan.scan(from_address="192.168.10.5")        # doctest: +SKIP
    [Device(source='network', address='192.168.10.7', product_code=229, ...)]

A pure-Python binding (ctypes) of libfpdscan-c. The library is looked for through the
environment variable FPDSCAN_C_LIBRARY (a path to the library file), beside this package (as
the platform wheels carry it), and through the system loader's search, in this order; when
none loads, LibraryNotFoundError names every path tried.
"""

from __future__ import annotations

from ._adapters import Adapter, adapters
from ._device import Device, model_name
from ._errors import FpdscanError, UsbEnumerationError, result_text
from ._scan import scan, watch
from ._scanner import Scanner, SendFailures
from . import _native
from ._native import LibraryNotFoundError
from ._version import __version__


def library_version() -> str:
    """The version of the libfpdscan-c that is loaded, "MAJOR.MINOR.PATCH"."""
    return _native.library().fpdscan_version().decode("ascii")


__all__ = [
    "Adapter",
    "Device",
    "FpdscanError",
    "LibraryNotFoundError",
    "Scanner",
    "SendFailures",
    "UsbEnumerationError",
    "adapters",
    "library_version",
    "model_name",
    "result_text",
    "scan",
    "watch",
]
