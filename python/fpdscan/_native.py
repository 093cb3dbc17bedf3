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
    """fpdscan_net_device: one network find, 912 bytes, with where it arrived."""

    _fields_ = [
        ("product_code", ctypes.c_int32),
        ("config_byte", ctypes.c_int32),
        ("serial_number", ctypes.c_char * 64),
        ("ip_address", ctypes.c_char * 64),
        ("config_block", ctypes.c_ubyte * 512),
        ("generation", ctypes.c_int32),
        ("reserved", ctypes.c_int32),
        ("received_us", ctypes.c_int64),
        ("arrival_address", ctypes.c_char * 16),
        ("arrival_netmask", ctypes.c_char * 16),
        ("arrival_destination", ctypes.c_char * 16),
        ("arrival_interface_index", ctypes.c_uint32),
        ("arrival_reserved", ctypes.c_int32),
        ("arrival_interface", ctypes.c_char * 64),
        ("arrival_friendly_name", ctypes.c_char * 128),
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


class Placement(ctypes.Structure):
    """fpdscan_placement: where a network find sits among the adapters, 224 bytes."""

    _fields_ = [
        ("adapter", ctypes.c_char * 64),
        ("local_address", ctypes.c_char * 16),
        ("netmask", ctypes.c_char * 16),
        ("local_subnet", ctypes.c_char * 40),
        ("detector_subnet", ctypes.c_char * 40),
        ("adapter_subnet", ctypes.c_char * 40),
        ("from_arrival", ctypes.c_int32),
        ("off_subnet", ctypes.c_int32),
    ]


assert ctypes.sizeof(NetDevice) == 912 and ctypes.sizeof(UsbDevice) == 256
assert ctypes.sizeof(AdapterEntry) == 96 and ctypes.sizeof(SendFailureEntry) == 128
assert ctypes.sizeof(Placement) == 224

NET_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.POINTER(NetDevice), ctypes.c_void_p)
USB_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.POINTER(UsbDevice), ctypes.c_void_p)


def _library_names() -> list:
    if sys.platform == "win32":
        return ["fpdscan-c.dll"]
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
    if sys.platform == "win32":
        return beside + _windows_search()
    found = ctypes.util.find_library("fpdscan-c")
    return beside + _library_names() + ([found] if found else [])


def _windows_search() -> list:
    """Since Python 3.8 a DLL loaded by bare name is searched for only in the application's
    folder, the system folders and the folders a host added with os.add_dll_directory, no
    longer in PATH: the folders of PATH are looked through here, by full path, then the bare
    name is left to that search. A DLL loaded by full path finds its own imports beside it;
    fpdscan-c.dll imports only system DLLs."""
    found = []
    for folder in os.environ.get("PATH", "").split(";"):  # Windows' separator
        for name in _library_names():
            if folder and os.path.isfile(os.path.join(folder, name)):
                found.append(os.path.join(folder, name))
    return found + _library_names()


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
    lib.fpdscan_model_name.argtypes = [ctypes.c_int32]
    lib.fpdscan_model_name.restype = ctypes.c_char_p
    lib.fpdscan_place_device.argtypes = [ctypes.POINTER(NetDevice), ctypes.POINTER(AdapterEntry),
                                         ctypes.c_size_t, ctypes.c_char_p,
                                         ctypes.POINTER(Placement)]
    lib.fpdscan_place_device.restype = ctypes.c_int32
    return lib


class LibraryNotFoundError(OSError):
    """No usable libfpdscan-c: none of the places tried holds a library that loads, has the C
    interface's functions and is of this package's major version. `tried` lists each place
    with what went wrong there."""

    def __init__(self, tried: list) -> None:
        self.tried = tried
        lines = "".join(f"\n  {place}: {why}" for place, why in tried)
        if os.environ.get(ENV_LIBRARY):
            fix = (f"Set {ENV_LIBRARY} to the path of {_library_names()[0]} of version "
                   f"{_major()}.x, or unset it to search the usual places.")
        else:
            fix = ("Install the library (the Debian package libfpdscan1, or `cmake --install` "
                   "of a build and then `ldconfig`), install a wheel of this package that "
                   f"carries it, or set {ENV_LIBRARY} to the path of {_library_names()[0]}.")
        super().__init__(f"libfpdscan-c could not be loaded. Tried:{lines}\n{fix}")


def _major() -> str:
    from ._version import __version__
    return __version__.split(".")[0]


_bundled: list = []


def _load_bundled(directory: Path) -> None:
    """Loads the libraries that a wheel carries for the native library (its _libs/), in the
    order the wheel lists them, so that the loader meets the native library's needs with
    them instead of searching the system."""
    order = directory / "_libs" / "load-order"
    if _bundled or not order.is_file():
        return
    for name in order.read_text(encoding="utf-8").split():
        _bundled.append(ctypes.CDLL(str(directory / "_libs" / name)))


def _load(candidate: str) -> ctypes.CDLL:
    """The library at `candidate`, declared; ValueError when it is not a libfpdscan-c that this
    package can use."""
    here = Path(__file__).resolve().parent
    if Path(candidate).parent == here:
        _load_bundled(here)
    lib = ctypes.CDLL(candidate)
    try:
        _declare(lib)
    except AttributeError as error:
        raise ValueError(f"not libfpdscan-c, or an older one ({error})") from None
    version = lib.fpdscan_version().decode("ascii", "replace")
    # A copy of the package's folder outside a checkout or wheel does not know its version.
    if _major().isdigit() and version.split(".")[0] != _major():
        raise ValueError(f"libfpdscan-c {version}; this package needs {_major()}.x")
    return lib


_library: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded libfpdscan-c, loaded on first use. Raises LibraryNotFoundError naming every
    place tried.

    ctypes.CDLL releases the interpreter lock during each call, so a call that waits for the
    library's drain thread never waits for a Python callback that needs the lock."""
    global _library
    if _library is None:
        tried = []
        for candidate in _candidates():
            try:
                _library = _load(candidate)
                break
            except (OSError, ValueError) as error:
                tried.append((candidate, str(error)))
        else:
            raise LibraryNotFoundError(tried)
    return _library
