// The binding against fpdsim, hand-made replies and the stand-in USB library.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using System.Threading;

namespace FpdscanSharp.Tests
{
    internal static class ScannerTests
    {
        private const string Gen4 = "addr=127.0.0.2,gen=4,variant=serial19,product=111,serial=DOTNET4LONG00000019";
        private const string Gen5 = "addr=127.0.0.3,gen=5,variant=config256,product=146,serial=DOTNET5CONF01,config=7";

        // A thread-safe collector of the devices a handler receives, with the threads it ran on.
        private sealed class Found
        {
            private readonly List<Device> _devices = new List<Device>();
            private readonly HashSet<int> _threads = new HashSet<int>();

            internal void Add(object sender, DeviceFoundEventArgs e)
            {
                lock (_devices)
                {
                    _devices.Add(e.Device);
                    _threads.Add(Thread.CurrentThread.ManagedThreadId);
                }
            }

            internal List<Device> Devices { get { lock (_devices) return _devices.ToList(); } }
            internal HashSet<int> Threads { get { lock (_devices) return new HashSet<int>(_threads); } }
            internal int Count { get { lock (_devices) return _devices.Count; } }
            internal List<string> Serials => Devices.Select(d => d.Serial).Distinct().OrderBy(s => s, StringComparer.Ordinal).ToList();
        }

        [Test]
        public static void ScanReportsEachDetectorOnceWithItsFields()
        {
            using (new Simulator(Gen4, Gen5))
            {
                DateTimeOffset before = DateTimeOffset.UtcNow;
                IReadOnlyList<Device> devices = Fpdscan.Scan(TimeSpan.FromSeconds(1), "127.0.0.1");
                DateTimeOffset after = DateTimeOffset.UtcNow;
                Assert.SequenceEqual(new[] { "DOTNET4LONG00000019", "DOTNET5CONF01" },
                    devices.Select(d => d.Serial).OrderBy(s => s, StringComparer.Ordinal), "serials, once each");
                Device g4 = devices.Single(d => d.Generation == 4), g5 = devices.Single(d => d.Generation == 5);
                Assert.Equal("network 127.0.0.2 111 (model 1) gen 4 DOTNET4LONG00000019", g4.ToString(), "gen 4 fields");
                Assert.Equal("network 127.0.0.3 146 (model C) config 7 gen 5 DOTNET5CONF01", g5.ToString(), "gen 5 fields");
                Assert.True(g4.ConfigBlock == null && g4.ConfigByte == null, "no block without a configuration reply");
                Assert.Equal(512, g5.ConfigBlock.Count, "block size");
                Assert.Equal((byte)7, g5.ConfigBlock[226], "block byte 226 is the configuration byte");
                Assert.SequenceEqual(Encoding.ASCII.GetBytes("DOTNET4LONG00000019"), g4.SerialBytes, "serial bytes");
                foreach (Device d in devices)
                {
                    Assert.True(d.Source == DeviceSource.Network, "network");
                    Assert.Equal("lo 127.0.0.1 255.0.0.0 " + Fixtures.InterfaceIndex("lo") + " lo",
                        d.Adapter + " " + d.Adapter.Netmask + " " + d.Adapter.InterfaceIndex + " " + d.Adapter.FriendlyName,
                        "arrived on loopback");
                    Assert.True(before.AddMilliseconds(-1) <= d.Time && d.Time <= after, "time within the scan: " + d.Time);
                }
            }
        }

        [Test]
        public static void AdapterIsTheVethTheReplyArrivedOn()
        {
            // Two links with a detector behind each: every reply names the link it came over.
            using (Simulator.BehindLink("fpdnet1", "10.77.5.1/24", "10.77.5.20/24", "addr=10.77.5.20,gen=4,product=229,serial=DOTNETVETH001"))
            using (Simulator.BehindLink("fpdnet2", "10.77.6.1/16", "10.77.6.30/16", "addr=10.77.6.30,gen=5,variant=config256,product=146,serial=DOTNETVETH002,config=3"))
            {
                var cases = new[]
                {
                    new { Serial = "DOTNETVETH001", Link = "fpdnet1", Address = "10.77.5.1", Netmask = "255.255.255.0" },
                    new { Serial = "DOTNETVETH002", Link = "fpdnet2", Address = "10.77.6.1", Netmask = "255.255.0.0" },
                };
                IReadOnlyList<Device> devices = Fpdscan.Scan(TimeSpan.FromSeconds(1));
                Assert.SequenceEqual(cases.Select(c => c.Serial), devices.Select(d => d.Serial).OrderBy(s => s, StringComparer.Ordinal),
                    "both detectors");
                foreach (var c in cases)
                {
                    Adapter a = devices.Single(d => d.Serial == c.Serial).Adapter;
                    Assert.True(a != null, c.Serial + " has an adapter");
                    Assert.Equal(c.Link + " " + c.Address + " " + c.Netmask + " " + Fixtures.InterfaceIndex(c.Link) + " " + c.Link,
                        a + " " + a.Netmask + " " + a.InterfaceIndex + " " + a.FriendlyName, c.Serial + " arrived on its link");
                }
            }
        }

        [Test]
        public static void GenerationSelectsTheDetectorsThatAnswer()
        {
            var cases = new[]
            {
                new { Generation = 4, Serials = new[] { "DOTNET4LONG00000019" } },
                new { Generation = 5, Serials = new[] { "DOTNET5CONF01" } },
                new { Generation = 0, Serials = new[] { "DOTNET4LONG00000019", "DOTNET5CONF01" } },
            };
            using (new Simulator(Gen4, Gen5))
            {
                foreach (var c in cases)
                {
                    var devices = Fpdscan.Scan(TimeSpan.FromSeconds(1), "127.0.0.1", c.Generation);
                    Assert.SequenceEqual(c.Serials, devices.Select(d => d.Serial).OrderBy(s => s, StringComparer.Ordinal),
                        "generation " + c.Generation);
                }
            }
        }

        [Test]
        public static void BadArgumentsAndFailuresRaiseWithTheLibrarysText()
        {
            var failures = new[] { new { Address = "not an address", Code = 20 }, new { Address = "10.77.250.1", Code = 32 } };
            foreach (var f in failures)
            {
                var e = Assert.Throws<FpdscanException>(() => Fpdscan.Scan(TimeSpan.FromMilliseconds(100), f.Address), f.Address);
                Assert.Equal(f.Code, e.Code, "code for " + f.Address);
                Assert.Equal(Fpdscan.ResultText(f.Code), e.Message, "text for " + f.Address);
                Assert.True(e.VendorResult == null, "no vendor result");
            }
            using (var scanner = new Scanner())
            {
                foreach (int generation in new[] { -1, 1, 3, 6 })
                    Assert.Throws<ArgumentOutOfRangeException>(() => scanner.ScanNetwork("127.0.0.1", generation), "generation " + generation);
                Assert.Throws<ArgumentException>(() => scanner.ScanNetwork("127.0.0.1\0junk"), "a zero inside the address");
                scanner.Dispose();
                scanner.Dispose();  // a second Dispose does nothing
                Assert.Throws<ObjectDisposedException>(() => scanner.ScanNetwork("127.0.0.1"), "network scan after Dispose");
                Assert.Throws<ObjectDisposedException>(() => scanner.ScanUsb(), "USB scan after Dispose");
            }
            Assert.Throws<ArgumentOutOfRangeException>(() => Fpdscan.Scan(TimeSpan.FromSeconds(-1), "127.0.0.1"), "negative listen");
            Assert.Equal("unknown result code", Fpdscan.ResultText(12345), "text of an unknown code");
        }

        [Test]
        public static void SendFailuresNameTheAddressAndTheCause()
        {
            Func<SendFailures, string> counts = f => f.Requests + " tried, " + f.Failed + " failed, " + f.First.Count + " named";
            const string notHere = "10.77.250.1: not an address of this machine";
            const int addressNotAvailable = 99;  // EADDRNOTAVAIL
            SendFailures failures;
            using (var scanner = new Scanner())
            {
                Assert.Equal("0 tried, 0 failed, 0 named", counts(scanner.SendFailures), "before any scan");
                scanner.ScanNetwork("127.0.0.1", 4);
                Assert.Equal("1 tried, 0 failed, 0 named", counts(scanner.SendFailures), "one request out");
                Assert.Equal("", scanner.SendFailures.ToString(), "no line when all went out");

                var e = Assert.Throws<FpdscanException>(() => scanner.ScanNetwork("10.77.250.1"), "a foreign address");
                Assert.Equal(32, e.Code, "send incomplete");
                failures = scanner.SendFailures;
                Assert.Equal("2 tried, 2 failed, 2 named", counts(failures), "both generations failed");
                Assert.SequenceEqual(new[] { notHere, notHere }, failures.First.Select(f => f.ToString()), "address and cause");
                Assert.True(failures.First.All(f => f.Address == "10.77.250.1" && f.SystemError == addressNotAvailable),
                    "the system's error number");
                Assert.Equal("2 of 2 requests could not be sent (" + notHere + ", " + notHere + ")", failures.ToString(), "the line");

                scanner.ScanNetwork("127.0.0.1");
                Assert.Equal("2 tried, 0 failed, 0 named", counts(scanner.SendFailures), "the next scan replaces them");
                Assert.Equal(2, failures.Failed, "an earlier summary stays as it was");
                scanner.Dispose();
                Assert.Equal("2 tried, 0 failed, 0 named", counts(scanner.SendFailures), "readable after Dispose");
            }
        }

        [Test]
        public static void TwoScannersBothHearOnTheirOwnThreadsAndNothingAfterDispose()
        {
            using (new Simulator(Gen4, Gen5))
            {
                var first = new Found();
                var second = new Found();
                var late = new Found();
                var disposed = 0;
                var a = new Scanner();
                var b = new Scanner();
                a.NetworkDeviceFound += first.Add;
                b.NetworkDeviceFound += second.Add;
                EventHandler<DeviceFoundEventArgs> afterDispose = (s, e) => { if (Volatile.Read(ref disposed) == 1) late.Add(s, e); };
                a.NetworkDeviceFound += afterDispose;
                // Replies go to the socket that sent the latest request: each scanner has its turn.
                a.ScanNetwork("127.0.0.1");
                Assert.True(Fixtures.WaitUntil(() => first.Serials.Count == 2), "the first scanner hears both");
                b.ScanNetwork("127.0.0.1");
                Assert.True(Fixtures.WaitUntil(() => second.Serials.Count == 2), "the second scanner hears both");
                a.ScanNetwork("127.0.0.1");  // replies under way while it is disposed
                a.Dispose();
                Volatile.Write(ref disposed, 1);
                Thread.Sleep(400);
                b.Dispose();
                Assert.Equal(0, late.Count, "events after Dispose returned");
                int main = Thread.CurrentThread.ManagedThreadId;
                Assert.True(!first.Threads.Contains(main) && !second.Threads.Contains(main), "never on the caller's thread");
                Assert.True(first.Threads.Intersect(second.Threads).Count() == 0, "each scanner has its own drain thread");
            }
        }

        // A scan that runs while the collector runs again and again: the native side keeps
        // calling through the delegates and the GCHandle of scanners that nobody references.
        [Test]
        public static void CallbacksSurviveRepeatedGarbageCollection()
        {
            using (new Simulator(Gen4, Gen5))
            {
                var found = new Found();
                var scanner = new Scanner();
                scanner.NetworkDeviceFound += found.Add;
                // Scanners dropped without Dispose while their replies arrive: their finalizers
                // destroy them on a thread of their own.
                for (int i = 0; i < 4; i++)
                {
                    var dropped = new Scanner();
                    dropped.NetworkDeviceFound += (s, e) => GC.KeepAlive(new byte[1024]);
                    dropped.ScanNetwork("127.0.0.1");
                }
                var end = DateTime.UtcNow.AddSeconds(2);
                int rounds = 0;
                while (DateTime.UtcNow < end)
                {
                    if (rounds % 5 == 0) scanner.ScanNetwork("127.0.0.1");
                    var garbage = new List<byte[]>();
                    for (int i = 0; i < 200; i++) garbage.Add(new byte[4096]);
                    GC.Collect();
                    GC.WaitForPendingFinalizers();
                    rounds++;
                    Thread.Sleep(20);
                }
                scanner.Dispose();
                Assert.True(rounds > 10, "the collector ran " + rounds + " times");
                Assert.SequenceEqual(new[] { "DOTNET4LONG00000019", "DOTNET5CONF01" }, found.Serials, "finds during the collections");
                Assert.True(found.Count >= 4, "several replies: " + found.Count);
                Assert.True(found.Devices.All(d => d.Generation == 4 ? d.ProductCode == 111 : d.ConfigBlock[226] == 7),
                    "records intact");
            }
        }

        [Test]
        public static void AThrowingNetworkHandlerCostsOnlyItsOwnEvent()
        {
            using (new Simulator(Gen4, Gen5))
            using (var scanner = new Scanner())
            {
                var found = new Found();
                var failures = new List<CallbackExceptionEventArgs>();
                scanner.NetworkDeviceFound += (s, e) => { throw new InvalidOperationException("handler " + e.Device.Serial); };
                scanner.NetworkDeviceFound += found.Add;
                scanner.CallbackFailed += (s, e) => { lock (failures) failures.Add(e); throw new Exception("dropped"); };
                scanner.ScanNetwork("127.0.0.1");
                Assert.True(Fixtures.WaitUntil(() => found.Serials.Count == 2), "the second handler still hears both");
                scanner.ScanNetwork("127.0.0.1");
                Assert.True(Fixtures.WaitUntil(() => found.Count >= 4), "the scanner goes on after the exceptions");
                scanner.Dispose();
                lock (failures)
                {
                    Assert.True(failures.Count >= 4, "each throw reported: " + failures.Count);
                    Assert.True(failures.All(f => f.Exception is InvalidOperationException &&
                        f.Exception.Message == "handler " + f.Device.Serial), "the exception and its device");
                }
            }
        }

        [Test]
        public static void DisposeInsideTheNetworkHandlerStopsTheScanner()
        {
            using (new Simulator(Gen4, Gen5))
            {
                var found = new Found();
                Scanner scanner = null;
                scanner = new Scanner();
                scanner.NetworkDeviceFound += (s, e) =>
                {
                    found.Add(s, e);
                    scanner.Dispose();  // "stop once it is found"
                };
                scanner.ScanNetwork("127.0.0.1");
                Assert.True(Fixtures.WaitUntil(() => found.Count > 0), "one find");
                Thread.Sleep(400);
                Assert.Equal(1, found.Count, "no event after the handler disposed");
                Assert.True(scanner.IsDisposed, "disposed");
                // The port is free again: a new scanner hears the detectors.
                var again = Fpdscan.Scan(TimeSpan.FromSeconds(1), "127.0.0.1");
                Assert.Equal(2, again.Count, "a new scanner after it");
            }
        }

        [Test]
        public static void BytesThatAreNotTextAreKept()
        {
            var found = new Found();
            using (var scanner = new Scanner())
            {
                scanner.NetworkDeviceFound += found.Add;
                var serials = new[]
                {
                    new byte[] { 0x42, 0x41, 0x44, 0xFF, 0xFE }.Concat(Encoding.ASCII.GetBytes("SERIAL12")).ToArray(),
                    Encoding.ASCII.GetBytes("ABC\0HIDDEN123"),
                    Encoding.ASCII.GetBytes("ABC\0OTHER4567"),
                };
                foreach (byte[] serial in serials)
                {
                    Fixtures.SendDatagram(Fixtures.SerialReply(229, serial));
                    Assert.True(Fixtures.WaitUntil(() => found.Count == Array.IndexOf(serials, serial) + 1), "reply arrived");
                }
                List<Device> d = found.Devices;
                Assert.SequenceEqual(new[] { "BAD\uFFFD\uFFFDSERIAL12", "ABC", "ABC" }, d.Select(x => x.Serial), "texts");
                for (int i = 0; i < 3; i++)
                    Assert.SequenceEqual(serials[i], d[i].SerialBytes, "raw bytes " + i);
                Assert.True(!d[1].Equals(d[2]) && d[1].GetHashCode() != d[2].GetHashCode(), "bytes after a zero keep two devices apart");
                Assert.Equal("127.0.0.5", d[0].Address, "sender");
                Assert.Equal("model 4", d[0].ModelName, "model");
            }
        }

        private static void UsbDevices(string devices, string result = null, string nullObject = null)
        {
            Environment.SetEnvironmentVariable("FAKE_MORVANE_DEVICES", devices);
            Environment.SetEnvironmentVariable("FAKE_MORVANE_RESULT", result);
            Environment.SetEnvironmentVariable("FAKE_MORVANE_NULL_OBJECT", nullObject);
        }

        [Test]
        public static void UsbDevicesAreListedOnTheCallersThread()
        {
            UsbDevices("vornC-100;camera;vorn4 wide;vorn4 wide");
            var devices = Fpdscan.Scan(TimeSpan.Zero, usb: true, network: false);
            Assert.SequenceEqual(new[] { "usb vornC-100 146 model C", "usb vorn4 wide 229 model 4", "usb vorn4 wide 229 model 4" },
                devices.Select(d => (d.Source == DeviceSource.Usb ? "usb " : "? ") + d.Serial + " " + d.ProductCode + " " + d.ModelName),
                "USB devices; the camera is skipped");
            Assert.True(devices.All(d => d.Address == null && d.Generation == null && d.ConfigBlock == null && d.Adapter == null), "no network fields");
            var threads = new HashSet<int>();
            using (var scanner = new Scanner())
            {
                scanner.UsbDeviceFound += (s, e) => threads.Add(Thread.CurrentThread.ManagedThreadId);
                scanner.ScanUsb();
            }
            Assert.SequenceEqual(new[] { Thread.CurrentThread.ManagedThreadId }, threads, "on the caller's thread");
        }

        [Test]
        public static void UsbFailuresKeepTheVendorsResultApart()
        {
            var cases = new[]
            {
                new { Result = "9", Null = (string)null, Code = -3, Vendor = (int?)9 },
                new { Result = "2", Null = (string)null, Code = -3, Vendor = (int?)2 },
                new { Result = (string)null, Null = "1", Code = 2, Vendor = (int?)null },
            };
            foreach (var c in cases)
            {
                UsbDevices("vorn4 wide", c.Result, c.Null);
                var e = Assert.Throws<FpdscanException>(() => Fpdscan.Scan(TimeSpan.Zero, usb: true, network: false), "USB failure");
                Assert.Equal(c.Code, e.Code, "code");
                Assert.Equal(c.Vendor, e.VendorResult, "vendor result");
                string expected = Fpdscan.ResultText(c.Code) + (c.Vendor.HasValue ? ": the USB library reported " + c.Vendor : "");
                Assert.Equal(expected, e.Message, "message");
            }
            UsbDevices(null);
        }

        [Test]
        public static void AThrowingUsbHandlerReachesTheCallerAfterTheListing()
        {
            UsbDevices("vornC-100;vorn4 wide;vorn4 wide");
            var seen = new List<string>();
            using (var scanner = new Scanner())
            {
                scanner.UsbDeviceFound += (s, e) => { seen.Add(e.Device.Serial); throw new KeyNotFoundException(e.Device.Serial); };
                var thrown = Assert.Throws<KeyNotFoundException>(() => scanner.ScanUsb(), "the handler's exception");
                Assert.Equal("vornC-100", thrown.Message, "the first one");
                Assert.Equal(3, seen.Count, "the other devices were still listed");
                seen.Clear();
                Assert.Throws<KeyNotFoundException>(() => scanner.ScanUsb(), "each listing throws its own");
                Assert.Equal(3, seen.Count, "listed again");
            }
        }

        [Test]
        public static void DisposeInsideTheUsbHandlerEndsTheListing()
        {
            UsbDevices("vornC-100;vorn4 wide;vorn4 wide");
            var seen = new List<string>();
            var scanner = new Scanner();
            scanner.UsbDeviceFound += (s, e) => { seen.Add(e.Device.Serial); scanner.Dispose(); };
            scanner.ScanUsb();
            Assert.SequenceEqual(new[] { "vornC-100" }, seen, "no event after Dispose");
            Assert.True(scanner.IsDisposed, "disposed");
            Assert.Throws<ObjectDisposedException>(() => scanner.ScanUsb(), "a later scan");
        }

        [Test]
        public static void VersionIsTheBuilds()
        {
            Assert.Equal(Fixtures.RequiredEnv("FPDSCAN_EXPECTED_VERSION"), Fpdscan.Version, "version");
        }

        [Test]
        public static void AdaptersListTheNamespacesAddresses()
        {
            Assert.Equal(0, Fpdscan.Adapters().Count, "only loopback: no adapter");
            Fixtures.Ip("link add fpdnet0 type veth peer name fpdnet0p");
            try
            {
                Fixtures.Ip("addr add 10.77.3.1/24 dev fpdnet0");
                Fixtures.Ip("addr add 10.77.4.1/16 dev fpdnet0");
                Fixtures.Ip("link set fpdnet0 up");
                var adapters = Fpdscan.Adapters();
                Assert.SequenceEqual(new[] { "fpdnet0 10.77.3.1 255.255.255.0 ", "fpdnet0 10.77.4.1 255.255.0.0 " },
                    adapters.Select(a => a + " " + a.Netmask + " " + a.InterfaceIndex), "the two addresses");
            }
            finally
            {
                Fixtures.Ip("link del fpdnet0");
            }
        }
    }
}
