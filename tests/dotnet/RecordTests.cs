// The binding's records against the C compiler's layout of fpdscan_c.h, and the copy into
// Device over random record bytes.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;

namespace FpdscanSharp.Tests
{
    internal static unsafe class RecordTests
    {
        // C record and field names to the binding's struct and field names.
        private static readonly Dictionary<string, Type> Structs = new Dictionary<string, Type>
        {
            { "fpdscan_net_device", typeof(NetDeviceRecord) },
            { "fpdscan_usb_device", typeof(UsbDeviceRecord) },
            { "fpdscan_adapter", typeof(AdapterRecord) },
            { "fpdscan_send_failure", typeof(SendFailureRecord) },
        };

        private static readonly Dictionary<string, int> Constants = new Dictionary<string, int>
        {
            { "FPDSCAN_SEND_FAILURES_KEPT", SendFailures.Kept },
        };

        private static readonly Dictionary<string, string> Fields = new Dictionary<string, string>
        {
            { "fpdscan_net_device.product_code", "ProductCode" },
            { "fpdscan_net_device.config_byte", "ConfigByte" },
            { "fpdscan_net_device.serial_number", "SerialNumber" },
            { "fpdscan_net_device.ip_address", "IpAddress" },
            { "fpdscan_net_device.config_block", "ConfigBlock" },
            { "fpdscan_net_device.generation", "Generation" },
            { "fpdscan_net_device.reserved", "Reserved" },
            { "fpdscan_net_device.received_us", "ReceivedMicros" },
            { "fpdscan_net_device.arrival_address", "ArrivalAddress" },
            { "fpdscan_net_device.arrival_netmask", "ArrivalNetmask" },
            { "fpdscan_net_device.arrival_destination", "ArrivalDestination" },
            { "fpdscan_net_device.arrival_interface_index", "ArrivalInterfaceIndex" },
            { "fpdscan_net_device.arrival_reserved", "ArrivalReserved" },
            { "fpdscan_net_device.arrival_interface", "ArrivalInterface" },
            { "fpdscan_net_device.arrival_friendly_name", "ArrivalFriendlyName" },
            { "fpdscan_usb_device.product_code", "ProductCode" },
            { "fpdscan_usb_device.name", "Name" },
            { "fpdscan_usb_device.known_model", "KnownModel" },
            { "fpdscan_usb_device.reserved", "Reserved" },
            { "fpdscan_adapter.name", "Name" },
            { "fpdscan_adapter.address", "Address" },
            { "fpdscan_adapter.netmask", "Netmask" },
            { "fpdscan_send_failure.address", "Address" },
            { "fpdscan_send_failure.system_error", "SystemError" },
            { "fpdscan_send_failure.reason", "Reason" },
        };

        [Test]
        public static void RecordLayoutIsTheCHeaders()
        {
            Dictionary<string, int> c = Fixtures.CLayout();
            Assert.SequenceEqual(Structs.Keys.Concat(Fields.Keys).Concat(Constants.Keys).OrderBy(k => k, StringComparer.Ordinal),
                c.Keys.OrderBy(k => k, StringComparer.Ordinal), "the records, fields and constants that the C program prints");
            foreach (var k in Constants)
                Assert.Equal(c[k.Key], k.Value, k.Key);
            foreach (var s in Structs)
            {
                Assert.Equal(c[s.Key], Marshal.SizeOf(s.Value), "size of " + s.Key);
                // Every field of the binding's struct has its C counterpart.
                var mine = s.Value.GetFields(System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.NonPublic)
                    .Select(f => f.Name).OrderBy(n => n, StringComparer.Ordinal);
                var theirs = Fields.Where(f => f.Key.StartsWith(s.Key + ".")).Select(f => f.Value).OrderBy(n => n, StringComparer.Ordinal);
                Assert.SequenceEqual(theirs, mine, "fields of " + s.Value.Name);
            }
            foreach (var f in Fields)
            {
                Type type = Structs[f.Key.Substring(0, f.Key.IndexOf('.'))];
                Assert.Equal(c[f.Key], (int)Marshal.OffsetOf(type, f.Value), "offset of " + f.Key);
            }
        }

        private static string CText(byte[] record, int offset, int size)
        {
            int length = 0;
            while (length < size && record[offset + length] != 0) length++;
            return Encoding.UTF8.GetString(record, offset, length);
        }

        private static byte[] Trimmed(byte[] record, int offset, int size)
        {
            int length = size;
            while (length > 0 && record[offset + length - 1] == 0) length--;
            return record.Skip(offset).Take(length).ToArray();
        }

        // Random bytes with the shapes that matter: empty, short and zero-holed texts, an
        // all-zero or sparse block, times at and beyond DateTimeOffset's range.
        private static void Shape(Random random, byte[] record, int offset, int size)
        {
            switch (random.Next(5))
            {
                case 0: Array.Clear(record, offset, size); break;
                case 1: Array.Clear(record, offset + random.Next(size), 1); break;
                case 2: record[offset + size - 1] = 0; break;
                case 3:
                    int keep = random.Next(size);
                    Array.Clear(record, offset + keep, size - keep);
                    break;
                default: break;  // no zero byte in the whole field
            }
        }

        [Test]
        public static void RandomRecordBytesCopyFaithfully()
        {
            Dictionary<string, int> c = Fixtures.CLayout();
            int netSize = c["fpdscan_net_device"], usbSize = c["fpdscan_usb_device"];
            int serial = c["fpdscan_net_device.serial_number"], address = c["fpdscan_net_device.ip_address"];
            int block = c["fpdscan_net_device.config_block"], generation = c["fpdscan_net_device.generation"];
            int received = c["fpdscan_net_device.received_us"], configByte = c["fpdscan_net_device.config_byte"];
            int usbName = c["fpdscan_usb_device.name"];
            int arrival = c["fpdscan_net_device.arrival_address"], netmask = c["fpdscan_net_device.arrival_netmask"];
            int destination = c["fpdscan_net_device.arrival_destination"];
            int index = c["fpdscan_net_device.arrival_interface_index"];
            int name = c["fpdscan_net_device.arrival_interface"], friendly = c["fpdscan_net_device.arrival_friendly_name"];
            var texts = new[] { new[] { arrival, 16 }, new[] { netmask, 16 }, new[] { destination, 16 },
                new[] { name, 64 }, new[] { friendly, 128 } };
            uint[] indexes = { 0, 1, 7, int.MaxValue, (uint)int.MaxValue + 1, uint.MaxValue };
            long[] times = { long.MinValue, long.MaxValue, 0, -62135596800000000L, -62135596800000001L,
                253402300799999999L, 253402300800000000L, 1798000000000000L };
            var random = new Random(19);
            IntPtr native = Marshal.AllocHGlobal(netSize);
            try
            {
                for (int i = 0; i < 3000; i++)
                {
                    var record = new byte[netSize];
                    random.NextBytes(record);
                    Shape(random, record, serial, 64);
                    Shape(random, record, address, 64);
                    if (random.Next(3) == 0) Array.Clear(record, block, 512);
                    else if (random.Next(2) == 0) { Array.Clear(record, block, 512); record[block + random.Next(512)] = 1; }
                    if (random.Next(2) == 0)
                        Array.Copy(BitConverter.GetBytes(times[random.Next(times.Length)]), 0, record, received, 8);
                    // The arrival: none at all (every byte zero), each text empty or shaped, the
                    // index at the edges of int's range.
                    if (random.Next(4) == 0)
                        Array.Clear(record, arrival, netSize - arrival);
                    else
                    {
                        foreach (int[] t in texts) Shape(random, record, t[0], t[1]);
                        if (random.Next(2) == 0)
                            Array.Copy(BitConverter.GetBytes(indexes[random.Next(indexes.Length)]), 0, record, index, 4);
                    }
                    Marshal.Copy(record, 0, native, netSize);
                    Device d = Device.FromNetwork((NetDeviceRecord*)native);
                    string at = "record " + i;
                    Assert.Equal(BitConverter.ToInt32(record, 0), d.ProductCode, at + " product code");
                    Assert.Equal(CText(record, address, 64), d.Address, at + " address");
                    Assert.Equal(CText(record, serial, 64), d.Serial, at + " serial");
                    Assert.SequenceEqual(Trimmed(record, serial, 64), d.SerialBytes, at + " serial bytes");
                    bool hasBlock = record.Skip(block).Take(512).Any(b => b != 0);
                    Assert.Equal(hasBlock, d.ConfigBlock != null, at + " block present");
                    if (hasBlock)
                    {
                        Assert.SequenceEqual(record.Skip(block).Take(512), d.ConfigBlock, at + " block");
                        Assert.Equal((int?)BitConverter.ToInt32(record, configByte), d.ConfigByte, at + " config byte");
                    }
                    else
                    {
                        Assert.Equal(null, d.ConfigByte, at + " no config byte");
                    }
                    Assert.Equal((int?)BitConverter.ToInt32(record, generation), d.Generation, at + " generation");
                    long micros = BitConverter.ToInt64(record, received);
                    long ticks = d.Time.UtcTicks - 621355968000000000L;
                    bool exact = ticks / 10 == micros && ticks % 10 == 0;
                    Assert.True(exact || d.Time == (micros < 0 ? DateTimeOffset.MinValue : DateTimeOffset.MaxValue),
                        at + " time " + micros + " -> " + d.Time.UtcTicks);
                    Assert.True(exact || micros < -62135596800000000L || micros > 253402300799999999L, at + " clamped only out of range");
                    uint interfaceIndex = BitConverter.ToUInt32(record, index);
                    string[] arrivalTexts = { CText(record, name, 64), CText(record, arrival, 16),
                        CText(record, netmask, 16), CText(record, friendly, 128) };
                    if (interfaceIndex == 0 && arrivalTexts.All(t => t.Length == 0))
                    {
                        Assert.True(d.Adapter == null, at + " no arrival, no adapter");
                    }
                    else
                    {
                        Assert.True(d.Adapter != null, at + " adapter");
                        string[] expected = arrivalTexts.Select(t => t.Length == 0 ? null : t).ToArray();
                        Assert.SequenceEqual(expected, new[] { d.Adapter.Name, d.Adapter.Address, d.Adapter.Netmask,
                            d.Adapter.FriendlyName }, at + " adapter name, address, netmask, friendly name");
                        Assert.Equal(interfaceIndex == 0 || interfaceIndex > int.MaxValue ? (int?)null : (int)interfaceIndex,
                            d.Adapter.InterfaceIndex, at + " interface index");
                    }

                    var usb = record.Take(usbSize).ToArray();
                    Shape(random, usb, usbName, 32);
                    Marshal.Copy(usb, 0, native, usbSize);
                    Device u = Device.FromUsb((UsbDeviceRecord*)native);
                    Assert.Equal(CText(usb, usbName, 32), u.Serial, at + " USB name");
                    Assert.SequenceEqual(Trimmed(usb, usbName, 32), u.SerialBytes, at + " USB name bytes");
                    Assert.Equal(BitConverter.ToInt32(usb, 0), u.ProductCode, at + " USB product code");
                }
            }
            finally
            {
                Marshal.FreeHGlobal(native);
            }
        }

        [Test]
        public static void SendFailureRecordsCopyTheirCountsAndTexts()
        {
            // Texts cut at their first zero byte or filling the whole field; only the first
            // min(failed, kept) records are read, and counts beyond int's range are clamped.
            var cases = new[]
            {
                new { Requests = 3u, Failed = 0u, Addresses = new string[0] },
                new { Requests = 2u, Failed = 2u, Addresses = new[] { "10.77.250.1", "255.255.255.255" } },
                new { Requests = 9u, Failed = 6u, Addresses = new[] { "10.77.1.1", "10.77.1.2", "10.77.1.3", "10.77.1.4" } },
                new { Requests = uint.MaxValue, Failed = uint.MaxValue, Addresses = new[] { "1.2.3.4", "", "5.6.7.8", "9.9.9.9" } },
            };
            SendFailureRecord* records = stackalloc SendFailureRecord[SendFailures.Kept];
            foreach (var c in cases)
            {
                string at = c.Requests + "/" + c.Failed;
                var bytes = (byte*)records;
                for (int i = 0; i < sizeof(SendFailureRecord) * SendFailures.Kept; i++) bytes[i] = 0x5A;
                var reasons = new List<string>();
                for (int i = 0; i < c.Addresses.Length; i++)
                {
                    byte[] address = Encoding.ASCII.GetBytes(c.Addresses[i]);
                    Marshal.Copy(address, 0, (IntPtr)records[i].Address, address.Length);
                    if (address.Length < SendFailureRecord.AddressSize) records[i].Address[address.Length] = 0;
                    // Reason 0 fills its field without a terminator; the others are cut short.
                    string reason = i == 0 ? new string('r', SendFailureRecord.ReasonSize) : "cause \u00e9 " + i;
                    byte[] text = Encoding.UTF8.GetBytes(reason);
                    Marshal.Copy(text, 0, (IntPtr)records[i].Reason, text.Length);
                    if (text.Length < SendFailureRecord.ReasonSize) records[i].Reason[text.Length] = 0;
                    records[i].SystemError = -i * 1000 - 7;
                    reasons.Add(reason);
                }
                SendFailures f = SendFailures.FromRecords(records, c.Requests, c.Failed);
                Assert.Equal((int)Math.Min(c.Requests, int.MaxValue), f.Requests, at + " requests");
                Assert.Equal((int)Math.Min(c.Failed, int.MaxValue), f.Failed, at + " failed");
                Assert.SequenceEqual(c.Addresses, f.First.Select(x => x.Address), at + " addresses");
                Assert.SequenceEqual(reasons, f.First.Select(x => x.Reason), at + " reasons");
                Assert.SequenceEqual(Enumerable.Range(0, c.Addresses.Length).Select(i => -i * 1000 - 7), f.First.Select(x => x.SystemError),
                    at + " system errors");
            }
        }
    }
}
