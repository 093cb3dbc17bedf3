using System;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Text;

namespace FpdscanSharp
{
    /// <summary>The data of <see cref="Scanner.NetworkDeviceFound"/> and
    /// <see cref="Scanner.UsbDeviceFound"/>.</summary>
    public sealed class DeviceFoundEventArgs : EventArgs
    {
        /// <summary>Makes the event data.</summary>
        /// <param name="device">The device found.</param>
        public DeviceFoundEventArgs(Device device) { Device = device; }

        /// <summary>The device found: a copy, safe to keep after the handler returned.</summary>
        public Device Device { get; }
    }

    /// <summary>The data of <see cref="Scanner.CallbackFailed"/>.</summary>
    public sealed class CallbackExceptionEventArgs : EventArgs
    {
        /// <summary>Makes the event data.</summary>
        /// <param name="exception">What the handler threw.</param>
        /// <param name="device">The device whose event it was handling.</param>
        public CallbackExceptionEventArgs(Exception exception, Device device)
        {
            Exception = exception;
            Device = device;
        }

        /// <summary>The exception that a <see cref="Scanner.NetworkDeviceFound"/> handler threw.</summary>
        public Exception Exception { get; }

        /// <summary>The device that the failed handler was given.</summary>
        public Device Device { get; }
    }

    /// <summary>
    /// One scanner of the library: its network endpoint (UDP port 27999) and its threads, open
    /// from construction until <see cref="Dispose"/>.
    /// </summary>
    /// <remarks>
    /// <para>Threads: <see cref="NetworkDeviceFound"/> is raised on the library's own drain
    /// thread, never on yours, in batches about every 100 ms, also while you are inside any
    /// call of this scanner and after <see cref="ScanNetwork"/> returned (a network scan has no
    /// end signal). <see cref="UsbDeviceFound"/> is raised on your thread inside
    /// <see cref="ScanUsb"/>, before it returns. Call one scanner from one thread at a time;
    /// different scanners are independent. No handler runs after <see cref="Dispose"/>
    /// returned.</para>
    /// <para>What a handler must not do: block or run long. A network handler holds up every
    /// later find of its scanner, and one still running 200 ms after Dispose began has its
    /// thread ended by force, which a managed runtime does not survive intact. So a handler
    /// must not wait for a lock, a thread or a UI dispatcher that the disposing thread may
    /// hold; copy the <see cref="Device"/> into a queue and return. A handler may call
    /// <see cref="Dispose"/> on its own scanner: no further handler of it runs.</para>
    /// <para>Exceptions: one thrown by a network handler costs only its own event (the other
    /// handlers of that find still run); it is reported through <see cref="CallbackFailed"/>,
    /// or written to the standard error stream when nobody listens. One thrown by a USB
    /// handler is thrown again by <see cref="ScanUsb"/> once the listing is done. No managed
    /// exception ever enters the library.</para>
    /// </remarks>
    public sealed unsafe class Scanner : IDisposable
    {
        // The two native entry points of every scanner, alive for the life of the process, so
        // that no function pointer that the library holds can ever point at a collected delegate.
        private static readonly NativeMethods.NetCallback NetThunk = OnNetwork;
        private static readonly NativeMethods.UsbCallback UsbThunk = OnUsb;

        private readonly ScannerHandle _handle;
        private volatile bool _disposed;
        private ExceptionDispatchInfo _usbError;
        private SendFailures _sendFailures = SendFailures.None;

        /// <summary>Makes a scanner and starts its threads.</summary>
        /// <exception cref="FpdscanException">No scanner could be made (code -2).</exception>
        /// <exception cref="DllNotFoundException">libfpdscan-c (fpdscan-c.dll) cannot be loaded.</exception>
        public Scanner()
        {
            // The library hands user_data back to the callbacks; it names this weak target, so
            // a scanner that nobody holds any more is collected and its handle finalized.
            var target = new CallbackTarget(this);
            _handle = ScannerHandle.Create(target);
            FpdscanException.Check(NativeMethods.fpdscan_set_network_callback(_handle, NetThunk,
                _handle.UserData));
            FpdscanException.Check(NativeMethods.fpdscan_set_usb_callback(_handle, UsbThunk,
                _handle.UserData));
        }

        /// <summary>Raised once for every valid network reply, on the library's drain thread
        /// (see the remarks of <see cref="Scanner"/> for what a handler must not do). Both
        /// generations of a scan and repeated scans answer again: the same device comes once
        /// per reply.</summary>
        public event EventHandler<DeviceFoundEventArgs> NetworkDeviceFound;

        /// <summary>Raised once per USB device, on the thread that called
        /// <see cref="ScanUsb"/>, before it returns.</summary>
        public event EventHandler<DeviceFoundEventArgs> UsbDeviceFound;

        /// <summary>Raised on the drain thread when a <see cref="NetworkDeviceFound"/> handler
        /// threw; exceptions thrown by this event's own handlers are dropped.</summary>
        public event EventHandler<CallbackExceptionEventArgs> CallbackFailed;

        /// <summary>What the last <see cref="ScanNetwork"/> could not send, also when it threw;
        /// no requests and no failures before the first. Read it on the thread that scanned; it
        /// stays readable after <see cref="Dispose"/>.</summary>
        public SendFailures SendFailures => _sendFailures;

        /// <summary>True once <see cref="Dispose"/> was called.</summary>
        public bool IsDisposed => _disposed;

        /// <summary>
        /// Broadcasts the discovery request to 255.255.255.255 port 27888 from port 27999 of the
        /// local IPv4 address <paramref name="localAddress"/>, or of every local IPv4 address
        /// when it is null or "0.0.0.0". Returns at once; finds arrive through
        /// <see cref="NetworkDeviceFound"/>.
        /// </summary>
        /// <param name="localAddress">An IPv4 address of this machine, dotted decimal; null for
        /// every local address.</param>
        /// <param name="generation">Protocol generation 4 or 5, or 0 for both (4 first).</param>
        /// <exception cref="ArgumentOutOfRangeException">generation is not 0, 4 or 5.</exception>
        /// <exception cref="ArgumentException">localAddress holds a zero character.</exception>
        /// <exception cref="FpdscanException">Code 20: localAddress is not an IPv4 address text;
        /// code 32: the request was not sent whole from it (not an address of this
        /// machine; <see cref="SendFailures"/> names the address and the cause). A scan from
        /// every local address does not throw for the addresses whose request failed: see
        /// <see cref="SendFailures"/>.</exception>
        /// <exception cref="ObjectDisposedException">The scanner is disposed.</exception>
        public void ScanNetwork(string localAddress = null, int generation = 0)
        {
            if (generation != 0 && generation != 4 && generation != 5)
                throw new ArgumentOutOfRangeException(nameof(generation), generation,
                    "the generation is 0 (both), 4 or 5");
            byte[] address = null;
            if (localAddress != null)
            {
                if (localAddress.IndexOf('\0') >= 0)
                    throw new ArgumentException("the address holds a zero character",
                        nameof(localAddress));
                address = Encoding.UTF8.GetBytes(localAddress + "\0");
            }
            ThrowIfDisposed();
            int code = NativeMethods.fpdscan_scan_network(_handle, address, generation);
            _sendFailures = ReadSendFailures();
            FpdscanException.Check(code);
        }

        private SendFailures ReadSendFailures()
        {
            SendFailureRecord* records = stackalloc SendFailureRecord[SendFailures.Kept];
            // Fails only for a scanner that a network handler is disposing meanwhile.
            if (NativeMethods.fpdscan_send_failures(_handle, records, (UIntPtr)(uint)SendFailures.Kept,
                    out uint requests, out uint failed) != NativeMethods.Ok)
                return SendFailures.None;
            return SendFailures.FromRecords(records, requests, failed);
        }

        /// <summary>
        /// Lists the USB devices through the USB connection library, raising
        /// <see cref="UsbDeviceFound"/> once per device on this thread before it returns.
        /// </summary>
        /// <exception cref="FpdscanException">Code 9: the USB connection library cannot be
        /// loaded; 10: it lacks an entry point; 2: it made no connection object; -3: its
        /// enumeration failed, with its own result in
        /// <see cref="FpdscanException.VendorResult"/>; 20: memory ran out.</exception>
        /// <exception cref="ObjectDisposedException">The scanner is disposed.</exception>
        /// <exception cref="Exception">The first exception that a USB handler threw, thrown
        /// again after the listing.</exception>
        public void ScanUsb()
        {
            ThrowIfDisposed();
            _usbError = null;
            int code = NativeMethods.fpdscan_scan_usb(_handle, out int vendor);
            ExceptionDispatchInfo error = _usbError;
            _usbError = null;
            error?.Throw();
            if (code == NativeMethods.UsbEnumeration) throw new FpdscanException(code, vendor);
            FpdscanException.Check(code);
        }

        /// <summary>
        /// Stops the scanner's threads, closes its sockets and frees it; later calls do
        /// nothing. No handler runs after it returns. Waits for a network handler under way on
        /// the drain thread. From inside a handler of this scanner it returns at once and the
        /// library frees the scanner once that handler has returned.
        /// </summary>
        public void Dispose()
        {
            if (_disposed) return;
            _disposed = true;
            _handle.DisposeInline();
        }

        private void ThrowIfDisposed()
        {
            if (_disposed) throw new ObjectDisposedException(nameof(Scanner));
        }

        private unsafe void DeliverNetwork(NetDeviceRecord* record)
        {
            EventHandler<DeviceFoundEventArgs> handlers = NetworkDeviceFound;
            if (handlers == null || _disposed) return;
            var args = new DeviceFoundEventArgs(Device.FromNetwork(record));
            foreach (EventHandler<DeviceFoundEventArgs> handler in handlers.GetInvocationList())
            {
                if (_disposed) return;
                try
                {
                    handler(this, args);
                }
                catch (Exception e)
                {
                    ReportNetworkFailure(e, args.Device);
                }
            }
        }

        private void ReportNetworkFailure(Exception e, Device device)
        {
            EventHandler<CallbackExceptionEventArgs> failed = CallbackFailed;
            if (failed == null)
            {
                Console.Error.WriteLine("fpdscan: a NetworkDeviceFound handler threw: " + e);
                return;
            }
            try
            {
                failed(this, new CallbackExceptionEventArgs(e, device));
            }
            catch (Exception)
            {
                // Dropped: nothing may reach the library's thread.
            }
        }

        private unsafe void DeliverUsb(UsbDeviceRecord* record)
        {
            EventHandler<DeviceFoundEventArgs> handlers = UsbDeviceFound;
            if (handlers == null || _disposed) return;
            var args = new DeviceFoundEventArgs(Device.FromUsb(record));
            foreach (EventHandler<DeviceFoundEventArgs> handler in handlers.GetInvocationList())
            {
                if (_disposed) return;
                try
                {
                    handler(this, args);
                }
                catch (Exception e)
                {
                    if (_usbError == null) _usbError = ExceptionDispatchInfo.Capture(e);
                }
            }
        }

        private static Scanner ScannerOf(IntPtr userData)
        {
            if (userData == IntPtr.Zero) return null;
            return (GCHandle.FromIntPtr(userData).Target as CallbackTarget)?.Scanner;
        }

        // The callbacks catch everything: an exception must never unwind into native frames.
        private static unsafe void OnNetwork(NetDeviceRecord* record, IntPtr userData)
        {
            try
            {
                ScannerOf(userData)?.DeliverNetwork(record);
            }
            catch (Exception e)
            {
                LastResort(e);
            }
        }

        private static unsafe void OnUsb(UsbDeviceRecord* record, IntPtr userData)
        {
            try
            {
                ScannerOf(userData)?.DeliverUsb(record);
            }
            catch (Exception e)
            {
                LastResort(e);
            }
        }

        private static void LastResort(Exception e)
        {
            try
            {
                Console.Error.WriteLine("fpdscan: a record was lost: " + e);
            }
            catch (Exception)
            {
            }
        }

        // What the GCHandle of user_data holds: the scanner, weakly.
        private sealed class CallbackTarget
        {
            private readonly WeakReference _scanner;

            internal CallbackTarget(Scanner scanner) { _scanner = new WeakReference(scanner); }

            internal Scanner Scanner => _scanner.Target as Scanner;
        }
    }
}
