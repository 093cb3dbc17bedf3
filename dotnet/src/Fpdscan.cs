using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Threading;

namespace FpdscanSharp
{
    /// <summary>
    /// The short forms: one scan that returns what answered, the local adapters, the library's
    /// version and its texts for result codes.
    /// </summary>
    public static class Fpdscan
    {
        /// <summary>The version of the libfpdscan-c that is loaded, "MAJOR.MINOR.PATCH".</summary>
        /// <exception cref="DllNotFoundException">The library cannot be loaded.</exception>
        public static string Version => NativeMethods.StaticText(NativeMethods.fpdscan_version());

        /// <summary>The library's short English text for a result code of the C or the C++
        /// interface; "unknown result code" for others.</summary>
        /// <param name="code">A result code.</param>
        /// <returns>The text, never null.</returns>
        public static string ResultText(int code) =>
            NativeMethods.StaticText(NativeMethods.fpdscan_result_text(code));

        /// <summary>
        /// The IPv4 addresses of the local adapters, loopback left out, in the order a scan from
        /// every local address sends from them, with their netmasks. Any thread; needs no
        /// scanner. <see cref="Adapter.InterfaceIndex"/> is null: the list does not carry it.
        /// </summary>
        /// <returns>The adapters; empty when there is none but loopback.</returns>
        /// <exception cref="FpdscanException">Code -4: the list cannot be read.</exception>
        public static unsafe IReadOnlyList<Adapter> Adapters()
        {
            int capacity = 8;
            while (true)
            {
                var records = new AdapterRecord[capacity];
                UIntPtr count;
                int code;
                fixed (AdapterRecord* p = records)
                    code = NativeMethods.fpdscan_list_adapters(p, (UIntPtr)(uint)capacity, out count);
                FpdscanException.Check(code);
                ulong n = count.ToUInt64();
                if (n > (ulong)capacity)
                {
                    // The list may grow between the two calls: ask again with the room it named.
                    capacity = checked((int)n);
                    continue;
                }
                var adapters = new List<Adapter>((int)n);
                fixed (AdapterRecord* p = records)
                {
                    for (int i = 0; i < (int)n; i++)
                    {
                        AdapterRecord* r = p + i;
                        adapters.Add(new Adapter(Records.Text(r->Name, AdapterRecord.NameSize),
                            Records.Text(r->Address, AdapterRecord.AddressSize),
                            Records.Text(r->Netmask, AdapterRecord.AddressSize), null));
                    }
                }
                return adapters.AsReadOnly();
            }
        }

        /// <summary>
        /// Scans once and returns the devices found, each once (same source, address and serial
        /// bytes: see <see cref="Device.Equals(Device)"/>): the USB devices first (when
        /// <paramref name="usb"/>), then the network devices in the order they answered within
        /// <paramref name="listen"/> of the request. Blocks the calling thread for
        /// <paramref name="listen"/> when <paramref name="network"/>; makes and disposes a
        /// scanner of its own.
        /// </summary>
        /// <param name="listen">How long to collect network replies after the request.</param>
        /// <param name="localAddress">The local IPv4 address to send from; null sends from every
        /// local address.</param>
        /// <param name="generation">4, 5, or 0 for both.</param>
        /// <param name="usb">Also list the USB devices.</param>
        /// <param name="network">Send the network request (false: USB only).</param>
        /// <returns>The devices, in the order described.</returns>
        /// <exception cref="ArgumentOutOfRangeException">listen is negative, or generation is
        /// not 0, 4 or 5.</exception>
        /// <exception cref="FpdscanException">The request cannot be sent or the USB listing
        /// failed; see <see cref="Scanner.ScanNetwork"/> and <see cref="Scanner.ScanUsb"/>.</exception>
        public static IReadOnlyList<Device> Scan(TimeSpan listen, string localAddress = null,
            int generation = 0, bool usb = false, bool network = true)
        {
            if (listen < TimeSpan.Zero)
                throw new ArgumentOutOfRangeException(nameof(listen), listen, "negative");
            var arrived = new List<Device>();
            var usbDevices = new List<Device>();
            using (var scanner = new Scanner())
            {
                scanner.NetworkDeviceFound += (sender, e) =>
                {
                    lock (arrived) arrived.Add(e.Device);
                };
                scanner.UsbDeviceFound += (sender, e) => usbDevices.Add(e.Device);
                var clock = Stopwatch.StartNew();
                if (network) scanner.ScanNetwork(localAddress, generation);
                if (usb) scanner.ScanUsb();
                if (network)
                {
                    TimeSpan left = listen - clock.Elapsed;
                    if (left > TimeSpan.Zero) Thread.Sleep(left);
                }
            }
            // Disposed: no handler runs any more.
            var result = new List<Device>(usbDevices);
            var seen = new HashSet<Device>();
            foreach (Device d in arrived)
                if (seen.Add(d)) result.Add(d);  // both generations and resends answer alike
            return result.AsReadOnly();
        }
    }
}
