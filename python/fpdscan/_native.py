"""The ctypes declarations of libfpdscan-c and the search for the library file."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Optional

# Result codes of the C interface (fpdscan/fpdscan_c.h).
OK = 0
E_SCAN_FAILED = 20
E_SEND_INCOMPLETE = 32
E_USB_ENUMERATION = -3
E_ADAPTER_LIST = -4

ENV_LIBRARY = "FPDSCAN_C_LIBRARY"


class NetDevice(ctypes.Structure):
    """fpdscan_net_device: one network find, 664 bytes."""

    _fields_ = [
        ("product_code", ctypes.c_int32),
        ("config_byte", ctypes.c_int32),
        ("serial_number", ctypes.c_char * 64),
        ("ip_address", ctypes.c_char * 64),
        ("config_block", ctypes.c_ubyte * 512),
        ("generation", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
        ("received_us", ctypes.c_int64),
    ]


class UsbDevice(ctypes.Structure):
    """fpdscan_usb_device: one USB find, 256 bytes."""

    _fields_ = [
        ("product_code", ctypes.c_int32),
        ("name", ctypes.c_char * 32),
        ("known_model", ctypes.c_ubyte),
        ("reserved", ctypes.c_ubyte * 219),
    ]


class AdapterEntry(ctypes.Structure):
    """fpdscan_adapter: one IPv4 address of a local adapter, 96 bytes."""

    _fields_ = [
        ("name", ctypes.c_char * 64),
        ("address", ctypes.c_char * 16),
        ("netmask", ctypes.c_char * 16),
    ]


class SendFailureEntry(ctypes.Structure):
    """fpdscan_send_failure: a request that did not go out, 128 bytes."""

    _fields_ = [
        ("address", ctypes.c_char * 16),
        ("system_error", ctypes.c_int32),
        ("reason", ctypes.c_char * 108),
    ]


SEND_FAILURES_KEPT = 4

assert ctypes.sizeof(NetDevice) == 664 and ctypes.sizeof(UsbDevice) == 256
assert ctypes.sizeof(AdapterEntry) == 96 and ctypes.sizeof(SendFailureEntry) == 128

NET_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.POINTER(NetDevice), ctypes.c_void_p)
USB_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.POINTER(UsbDevice), ctypes.c_void_p)


def _library_names() -> list:
    if sys.platform == "win32":
        return ["fpdscan-c.dll", "libfpdscan-c.dll"]
    if sys.platform == "darwin":
        return ["libfpdscan-c.1.dylib", "libfpdscan-c.dylib"]
    return ["libfpdscan-c.so.1", "libfpdscan-c.so"]


def _candidates() -> list:
    """Where the library is looked for: the environment variable, beside this package, then
    the loader's own search by file name."""
    explicit = os.environ.get(ENV_LIBRARY)
    if explicit:
        # A named file is the only candidate: a wrong path must not fall back silently.
        return [explicit]
    here = Path(__file__).resolve().parent
    beside = [str(here / name) for name in _library_names() if (here / name).exists()]
    found = ctypes.util.find_library("fpdscan-c")
    return beside + _library_names() + ([found] if found else [])


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    scanner_p = ctypes.c_void_p
    lib.fpdscan_create.argtypes = [ctypes.POINTER(scanner_p)]
    lib.fpdscan_create.restype = ctypes.c_int32
    lib.fpdscan_destroy.argtypes = [scanner_p]
    lib.fpdscan_destroy.restype = None
    lib.fpdscan_set_network_callback.argtypes = [scanner_p, NET_CALLBACK, ctypes.c_void_p]
    lib.fpdscan_set_network_callback.restype = ctypes.c_int32
    lib.fpdscan_set_usb_callback.argtypes = [scanner_p, USB_CALLBACK, ctypes.c_void_p]
    lib.fpdscan_set_usb_callback.restype = ctypes.c_int32
    lib.fpdscan_scan_network.argtypes = [scanner_p, ctypes.c_char_p, ctypes.c_int32]
    lib.fpdscan_scan_network.restype = ctypes.c_int32
    lib.fpdscan_scan_usb.argtypes = [scanner_p, ctypes.POINTER(ctypes.c_int32)]
    lib.fpdscan_scan_usb.restype = ctypes.c_int32
    lib.fpdscan_list_adapters.argtypes = [ctypes.POINTER(AdapterEntry), ctypes.c_size_t,
                                          ctypes.POINTER(ctypes.c_size_t)]
    lib.fpdscan_list_adapters.restype = ctypes.c_int32
    lib.fpdscan_send_failures.argtypes = [scanner_p, ctypes.POINTER(SendFailureEntry),
                                          ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint32),
                                          ctypes.POINTER(ctypes.c_uint32)]
    lib.fpdscan_send_failures.restype = ctypes.c_int32
    lib.fpdscan_result_text.argtypes = [ctypes.c_int32]
    lib.fpdscan_result_text.restype = ctypes.c_char_p
    lib.fpdscan_version.argtypes = []
    lib.fpdscan_version.restype = ctypes.c_char_p
    return lib


_library: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded libfpdscan-c, loaded on first use. Raises OSError naming every place tried.

    ctypes.CDLL releases the interpreter lock during each call, so a call that waits for the
    library's drain thread never waits for a Python callback that needs the lock."""
    global _library
    if _library is None:
        tried = []
        for candidate in _candidates():
            try:
                _library = _declare(ctypes.CDLL(candidate))
                break
            except OSError as error:
                tried.append(f"{candidate}: {error}")
        else:
            raise OSError("libfpdscan-c not found; set " + ENV_LIBRARY + " to its path. Tried: "
                          + "; ".join(tried))
    return _library
