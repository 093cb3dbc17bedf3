using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.Text;

namespace FpdscanSharp
{
    /// <summary>Where a device was found.</summary>
    public enum DeviceSource
    {
        /// <summary>It answered a network scan.</summary>
        Network,

        /// <summary>The USB connection library listed it.</summary>
        Usb,
    }

    /// <summary>
    /// One detector as a scan found it: a copy of the library's record, immutable and safe to
    /// keep and to hand to other threads.
    /// </summary>
    public sealed class Device : IEquatable<Device>
    {
        private static readonly ReadOnlyCollection<byte> NoBytes =
            new ReadOnlyCollection<byte>(new byte[0]);

        private readonly byte[] _serialBytes;

        private Device(DeviceSource source, string address, int productCode, string serial,
            byte[] serialBytes, int? configByte, byte[] configBlock, int? generation,
            DateTimeOffset time, Adapter adapter)
        {
            Source = source;
            Address = address;
            ProductCode = productCode;
            ModelName = ModelNameOf(productCode);
            Serial = serial;
            _serialBytes = serialBytes;
            SerialBytes = serialBytes.Length == 0 ? NoBytes : new ReadOnlyCollection<byte>(serialBytes);
            ConfigByte = configByte;
            ConfigBlock = configBlock == null ? null : new ReadOnlyCollection<byte>(configBlock);
            Generation = generation;
            Time = time;
            Adapter = adapter;
        }

        /// <summary>Network or USB.</summary>
        public DeviceSource Source { get; }

        /// <summary>The replying sender's IPv4 address text (network); null for USB.</summary>
        public string Address { get; }

        /// <summary>The product code, 0 to 65535; 0 for a USB device of unknown model.</summary>
        public int ProductCode { get; }

        /// <summary>The neutral model name of the product code ("model 4", "model 1",
        /// "model C"), or null when the code is not a known model.</summary>
        public string ModelName { get; }

        /// <summary>The serial number (network) or the device name (USB) as text: the bytes up
        /// to the first zero byte, with bytes that are not UTF-8 replaced by U+FFFD.</summary>
        public string Serial { get; }

        /// <summary>Every byte of the serial (or name) field as it came, without the zero
        /// padding at its end; bytes after a zero byte inside it are kept, so two devices whose
        /// serials differ only there stay apart.</summary>
        public IReadOnlyList<byte> SerialBytes { get; }

        /// <summary>The configuration byte (block byte 226) of a configuration reply; null for
        /// other replies and for USB.</summary>
        public int? ConfigByte { get; }

        /// <summary>The 512-byte configuration block of a configuration reply; null for other
        /// replies and for USB.</summary>
        public IReadOnlyList<byte> ConfigBlock { get; }

        /// <summary>The protocol generation of the reply, 4 or 5; null for USB.</summary>
        public int? Generation { get; }

        /// <summary>When the library took the reply from its receive queue (network, within
        /// about 100 ms of its arrival) or when the binding copied the USB record; UTC.</summary>
        public DateTimeOffset Time { get; }

        /// <summary>The local adapter a network reply arrived on: its <see cref="Adapter.Name"/>,
        /// the <see cref="Adapter.Address"/> the reply reached, its netmask, interface index and
        /// friendly name. Null for USB finds and when the system did not tell where the reply
        /// arrived. When it gave the interface index only, the other fields are null.</summary>
        public Adapter Adapter { get; }

        /// <summary>The neutral model name of a product code, as the library names it, or null
        /// when it is not known.</summary>
        /// <param name="productCode">A product code.</param>
        /// <returns>"model 4", "model 1", "model C", or null.</returns>
        public static string ModelNameOf(int productCode)
        {
            IntPtr name = NativeMethods.fpdscan_model_name(productCode);
            return name == IntPtr.Zero ? null : NativeMethods.StaticText(name);
        }

        internal static unsafe Device FromNetwork(NetDeviceRecord* r)
        {
            byte[] block = Records.BlockOrNull(r->ConfigBlock, NetDeviceRecord.ConfigBlockSize);
            return new Device(DeviceSource.Network,
                Records.Text(r->IpAddress, NetDeviceRecord.AddressSize), r->ProductCode,
                Records.Text(r->SerialNumber, NetDeviceRecord.SerialSize),
                Records.FieldBytes(r->SerialNumber, NetDeviceRecord.SerialSize),
                block != null ? r->ConfigByte : (int?)null, block, r->Generation,
                Records.FromUnixMicros(r->ReceivedMicros), ArrivalOf(r));
        }

        // The library leaves every arrival field zero when the arrival is unknown; an empty text
        // is a field it could not fill.
        private static unsafe Adapter ArrivalOf(NetDeviceRecord* r)
        {
            string name = TextOrNull(r->ArrivalInterface, NetDeviceRecord.ArrivalInterfaceSize);
            string address = TextOrNull(r->ArrivalAddress, NetDeviceRecord.ArrivalAddressSize);
            string netmask = TextOrNull(r->ArrivalNetmask, NetDeviceRecord.ArrivalAddressSize);
            string friendly = TextOrNull(r->ArrivalFriendlyName, NetDeviceRecord.ArrivalFriendlyNameSize);
            uint index = r->ArrivalInterfaceIndex;
            if (index == 0 && name == null && address == null && netmask == null && friendly == null)
                return null;
            // No system hands out indexes beyond int's range; one that did is not representable.
            int? interfaceIndex = index == 0 || index > int.MaxValue ? (int?)null : (int)index;
            return new Adapter(name, address, netmask, interfaceIndex, friendly);
        }

        private static unsafe string TextOrNull(byte* field, int size)
        {
            string text = Records.Text(field, size);
            return text.Length == 0 ? null : text;
        }

        internal static unsafe Device FromUsb(UsbDeviceRecord* r)
        {
            return new Device(DeviceSource.Usb, null, r->ProductCode,
                Records.Text(r->Name, UsbDeviceRecord.NameSize),
                Records.FieldBytes(r->Name, UsbDeviceRecord.NameSize), null, null, null,
                DateTimeOffset.UtcNow, null);
        }

        /// <summary>True when both are the same device: the same source, address and serial
        /// bytes (the identity by which <see cref="Fpdscan.Scan"/> reports a device once).</summary>
        /// <param name="other">Another device, or null.</param>
        public bool Equals(Device other)
        {
            if ((object)other == null) return false;
            if (ReferenceEquals(this, other)) return true;
            if (Source != other.Source || Address != other.Address) return false;
            if (_serialBytes.Length != other._serialBytes.Length) return false;
            for (int i = 0; i < _serialBytes.Length; i++)
                if (_serialBytes[i] != other._serialBytes[i]) return false;
            return true;
        }

        /// <summary>See <see cref="Equals(Device)"/>.</summary>
        /// <param name="obj">Any object.</param>
        public override bool Equals(object obj) => Equals(obj as Device);

        /// <summary>A hash of source, address and serial bytes.</summary>
        public override int GetHashCode()
        {
            unchecked
            {
                int h = (int)Source * 31 + (Address?.GetHashCode() ?? 0);
                foreach (byte b in _serialBytes) h = h * 31 + b;
                return h;
            }
        }

        /// <summary>A one-line description for logs.</summary>
        public override string ToString()
        {
            var s = new StringBuilder();
            s.Append(Source == DeviceSource.Network ? "network " : "usb ");
            if (Address != null) s.Append(Address).Append(' ');
            s.Append(ProductCode);
            if (ModelName != null) s.Append(" (").Append(ModelName).Append(')');
            if (ConfigByte.HasValue) s.Append(" config ").Append(ConfigByte.Value);
            if (Generation.HasValue) s.Append(" gen ").Append(Generation.Value);
            s.Append(' ').Append(Serial);
            return s.ToString();
        }
    }
}
