"""Scanner: one library scanner, for hosts that want the callbacks themselves."""

from __future__ import annotations

import atexit
import ctypes
import itertools
import threading
import weakref
from typing import Callable, List, NamedTuple, Optional, Tuple

from . import _native
from ._adapters import adapters
from ._device import Device
from ._errors import FpdscanError, UsbEnumerationError, check

DeviceCallback = Callable[[Device], None]


class SendFailures(NamedTuple):
    """What the last scan_network() could not send: the requests it tried (one per address
    and generation), how many of them did not go out, and the (address, reason) of the first
    few. A scan from every address raises nothing for these; they are reported here."""

    requests: int
    failed: int
    first: List[Tuple[str, str]]

    def text(self) -> str:
        """One line as the command prints it; empty when every request went out."""
        if self.failed == 0:
            return ""
        causes = ", ".join(f"{address}: {reason}" for address, reason in self.first)
        more = ", ..." if self.failed > len(self.first) else ""
        return (f"{self.failed} of {self.requests} requests could not be sent "
                f"({causes}{more})")

# Open scanners by the token that the library hands back to the callbacks as user_data. Weak,
# so that a scanner nobody holds is closed by its finaliser.
_open: "weakref.WeakValueDictionary[int, Scanner]" = weakref.WeakValueDictionary()
_tokens = itertools.count(1)
_open_lock = threading.Lock()


def _scanner_of(user_data: Optional[int]) -> Optional["Scanner"]:
    with _open_lock:
        return _open.get(user_data or 0)


@_native.NET_CALLBACK
def _on_network(record, user_data):  # type: ignore[no-untyped-def]
    scanner = _scanner_of(user_data)
    callback = scanner.on_network if scanner is not None else None
    if callback is not None:
        found = record.contents
        callback(Device.from_network(found, scanner._place(found)))


@_native.USB_CALLBACK
def _on_usb(record, user_data):  # type: ignore[no-untyped-def]
    scanner = _scanner_of(user_data)
    if scanner is None or scanner.on_usb is None:
        return
    try:
        scanner.on_usb(Device.from_usb(record.contents))
    except BaseException as error:  # handed back to the caller of scan_usb
        if scanner._usb_error is None:
            scanner._usb_error = error


@atexit.register
def _close_all() -> None:
    # The library's threads must not call into an interpreter that is shutting down.
    with _open_lock:
        scanners = list(_open.values())
    for scanner in scanners:
        scanner.close()


def _generation_code(generation: Optional[int]) -> int:
    if generation is None:
        return 0
    if generation not in (0, 4, 5):
        raise ValueError(f"generation must be None, 0, 4 or 5, not {generation!r}")
    return generation


class Scanner:
    """A scanner of the library, open from construction until close() (or the end of a
    `with` block).

    `on_network` is called with a Device for every valid network reply, on the library's
    drain thread, never on yours, in batches about every 100 ms, and also after
    scan_network() returned: a network scan has no end signal. `on_usb` is called on your
    thread inside scan_usb(), once per USB device. Both may be replaced at any time by
    assigning the attributes. No callback runs after close() returns. Each network Device
    names the local adapter its reply arrived on; where the library cannot tell, the adapter
    whose subnet holds its address, from the adapter list as it was read when the scanner was
    made and at each scan_network().

    Callbacks must return promptly: close() waits at most 200 ms for one that is running and
    then ends the library's thread by force. An exception raised by on_network costs only its
    record and is reported through sys.unraisablehook; one raised by on_usb is raised again
    by scan_usb() once the listing is done. Use one scanner from one thread at a time.
    """

    def __init__(self, on_network: Optional[DeviceCallback] = None,
                 on_usb: Optional[DeviceCallback] = None) -> None:
        self.on_network = on_network
        self.on_usb = on_usb
        self._usb_error: Optional[BaseException] = None
        self.send_failures = SendFailures(0, 0, [])
        self._lib = _native.library()
        self._placement: Tuple[Optional[ctypes.Array], int, Optional[bytes]] = (None, 0, None)
        self._read_adapters(None)
        handle = ctypes.c_void_p()
        check(self._lib.fpdscan_create(ctypes.byref(handle)))
        self._handle: Optional[ctypes.c_void_p] = handle
        with _open_lock:
            self._token = next(_tokens)
            _open[self._token] = self
        self._lib.fpdscan_set_network_callback(handle, _on_network, self._token)
        self._lib.fpdscan_set_usb_callback(handle, _on_usb, self._token)

    def __enter__(self) -> "Scanner":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        return getattr(self, "_handle", None) is None

    def _read_adapters(self, from_address: Optional[str]) -> None:
        entries: Optional[ctypes.Array] = None
        try:
            local = adapters()
            # At least one entry, so that a known empty list is not taken for an unknown one.
            entries = (_native.AdapterEntry * max(1, len(local)))()
            for entry, adapter in zip(entries, local):
                entry.name = adapter.name.encode("utf-8")[:63]
                entry.address = adapter.address.encode("ascii")
                entry.netmask = adapter.netmask.encode("ascii")
            count = len(local)
        except FpdscanError:
            count = 0  # the adapters cannot be told; the scan itself goes on
        loopback = from_address.encode("ascii", "replace") if from_address else None
        # One tuple, replaced whole: the drain thread reads it while this thread writes it.
        self._placement = (entries, count, loopback)

    def _place(self, record: _native.NetDevice) -> _native.Placement:
        entries, count, loopback = self._placement
        placement = _native.Placement()
        check(self._lib.fpdscan_place_device(ctypes.byref(record), entries, count, loopback,
                                             ctypes.byref(placement)))
        return placement

    def _live_handle(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ValueError("the scanner is closed")
        return self._handle

    def scan_network(self, from_address: Optional[str] = None,
                     generation: Optional[int] = None) -> None:
        """Broadcasts the discovery request from the local IPv4 address `from_address`, or
        from every local address when it is None, in protocol generation 4, 5, or both
        (None or 0). Returns at once; finds arrive through on_network. Raises FpdscanError
        when the request could not be sent (an address that is not this machine's, or not
        an IPv4 address text)."""
        if from_address is not None and "\x00" in from_address:
            # ctypes would cut the text at the NUL and scan from what comes before it.
            raise ValueError("from_address holds a NUL character")
        address = from_address.encode("ascii") if from_address is not None else None
        handle = self._live_handle()
        self._read_adapters(from_address)
        code = self._lib.fpdscan_scan_network(handle, address, _generation_code(generation))
        self.send_failures = self._read_send_failures(handle)
        check(code)

    def _read_send_failures(self, handle: int) -> "SendFailures":
        entries = (_native.SendFailureEntry * _native.SEND_FAILURES_KEPT)()
        requests = ctypes.c_uint32(0)
        failed = ctypes.c_uint32(0)
        check(self._lib.fpdscan_send_failures(handle, entries, len(entries),
                                              ctypes.byref(requests), ctypes.byref(failed)))
        first = [(e.address.decode("ascii", "replace"), e.reason.decode("utf-8", "replace"))
                 for e in entries[:min(failed.value, len(entries))]]
        return SendFailures(requests.value, failed.value, first)

    def scan_usb(self) -> None:
        """Lists the USB devices, calling on_usb for each on this thread before it returns.
        Raises UsbEnumerationError when the USB library's enumeration failed, FpdscanError
        for the library's own failures (USB library missing or incomplete, ...)."""
        vendor = ctypes.c_int32(0)
        self._usb_error = None
        code = self._lib.fpdscan_scan_usb(self._live_handle(), ctypes.byref(vendor))
        error, self._usb_error = self._usb_error, None
        if error is not None:
            raise error
        if code == _native.E_USB_ENUMERATION:
            raise UsbEnumerationError(code, vendor.value)
        check(code)

    def close(self) -> None:
        """Stops the scanner's threads and frees it; later calls do nothing. From inside
        on_network it ends the scanner once the callback has returned."""
        handle = getattr(self, "_handle", None)
        if handle is None:
            return
        self._handle = None
        # The library call releases the interpreter lock, so a callback under way finishes.
        self._lib.fpdscan_destroy(handle)
        with _open_lock:
            _open.pop(self._token, None)


__all__ = ["Scanner", "DeviceCallback", "FpdscanError"]
