using System;
using System.Runtime.InteropServices;
using System.Text;

namespace FpdscanSharp
{
    // The records of fpdscan_c.h, byte for byte: blittable, so that a callback reads the
    // library's record in place without a marshalling copy. The layout test compares every
    // offset with the C compiler's.

    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct NetDeviceRecord
    {
        internal const int SerialSize = 64;
        internal const int AddressSize = 64;
        internal const int ConfigBlockSize = 512;
        internal const int ArrivalAddressSize = 16;
        internal const int ArrivalInterfaceSize = 64;
        internal const int ArrivalFriendlyNameSize = 128;

        internal int ProductCode;
        internal int ConfigByte;
        internal fixed byte SerialNumber[SerialSize];
        internal fixed byte IpAddress[AddressSize];
        internal fixed byte ConfigBlock[ConfigBlockSize];
        internal int Generation;
        internal int Reserved;
        internal long ReceivedMicros;
        internal fixed byte ArrivalAddress[ArrivalAddressSize];
        internal fixed byte ArrivalNetmask[ArrivalAddressSize];
        internal fixed byte ArrivalDestination[ArrivalAddressSize];
        internal uint ArrivalInterfaceIndex;
        internal int ArrivalReserved;
        internal fixed byte ArrivalInterface[ArrivalInterfaceSize];
        internal fixed byte ArrivalFriendlyName[ArrivalFriendlyNameSize];
    }

    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct UsbDeviceRecord
    {
        internal const int NameSize = 32;

        internal int ProductCode;
        internal fixed byte Name[NameSize];
        internal byte KnownModel;
        internal fixed byte Reserved[219];
    }

    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct AdapterRecord
    {
        internal const int NameSize = 64;
        internal const int AddressSize = 16;

        internal fixed byte Name[NameSize];
        internal fixed byte Address[AddressSize];
        internal fixed byte Netmask[AddressSize];
    }

    [StructLayout(LayoutKind.Sequential)]
    internal unsafe struct SendFailureRecord
    {
        internal const int AddressSize = 16;
        internal const int ReasonSize = 108;

        internal fixed byte Address[AddressSize];
        internal int SystemError;
        internal fixed byte Reason[ReasonSize];
    }

    internal static unsafe class Records
    {
        // Bytes that are not UTF-8 become U+FFFD instead of failing the record.
        internal static readonly Encoding Utf8 = new UTF8Encoding(false, false);

        // What a reader of C text sees: the bytes up to the first zero byte (or the field's end).
        internal static string Text(byte* field, int size)
        {
            int length = 0;
            while (length < size && field[length] != 0) length++;
            return length == 0 ? string.Empty : Utf8.GetString(field, length);
        }

        // The whole field without its zero padding; bytes after a zero inside it are kept.
        internal static byte[] FieldBytes(byte* field, int size)
        {
            int length = size;
            while (length > 0 && field[length - 1] == 0) length--;
            var bytes = new byte[length];
            if (length > 0) Marshal.Copy((IntPtr)field, bytes, 0, length);
            return bytes;
        }

        // The configuration block, or null when every byte is zero: the library zero-fills
        // the block of replies that carry none.
        internal static byte[] BlockOrNull(byte* block, int size)
        {
            var words = (ulong*)block;
            int i = 0;
            while (i < size / 8 && words[i] == 0) i++;
            if (i == size / 8) return null;
            var bytes = new byte[size];
            Marshal.Copy((IntPtr)block, bytes, 0, size);
            return bytes;
        }

        private const long UnixEpochTicks = 621355968000000000L;
        private static readonly long MinMicros = -UnixEpochTicks / 10;
        private static readonly long MaxMicros = (DateTimeOffset.MaxValue.UtcTicks - UnixEpochTicks) / 10;

        // Microseconds since 1970 UTC; values beyond DateTimeOffset's range are clamped to it.
        internal static DateTimeOffset FromUnixMicros(long micros)
        {
            if (micros < MinMicros) return DateTimeOffset.MinValue;
            if (micros > MaxMicros) return DateTimeOffset.MaxValue;
            return new DateTimeOffset(UnixEpochTicks + micros * 10, TimeSpan.Zero);
        }
    }
}
