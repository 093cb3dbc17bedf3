using System;
using System.Runtime.InteropServices;

namespace FpdscanSharp
{
    // The C interface of libfpdscan-c, declared once for every platform. "fpdscan-c" is the
    // library's name without prefix and suffix: Windows loads fpdscan-c.dll by it, Mono on
    // Linux maps it to libfpdscan-c.so.1 through FpdscanSharp.dll.config (a dllmap beside the
    // assembly), and .NET on Linux probes libfpdscan-c.so.
    internal static unsafe class NativeMethods
    {
        internal const string Library = "fpdscan-c";

        internal const int Ok = 0;
        internal const int UsbEnumeration = -3;

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void NetCallback(NetDeviceRecord* device, IntPtr userData);

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void UsbCallback(UsbDeviceRecord* device, IntPtr userData);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int fpdscan_create(out IntPtr scanner);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void fpdscan_destroy(IntPtr scanner);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int fpdscan_set_network_callback(ScannerHandle scanner,
            NetCallback callback, IntPtr userData);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int fpdscan_set_usb_callback(ScannerHandle scanner,
            UsbCallback callback, IntPtr userData);

        // The address goes as a NUL-terminated byte string; null means every local address.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int fpdscan_scan_network(ScannerHandle scanner, byte[] localAddress,
            int generation);

        // Of the last fpdscan_scan_network; requests may be null, failed may not.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int fpdscan_send_failures(ScannerHandle scanner,
            SendFailureRecord* failures, UIntPtr capacity, out uint requests, out uint failed);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int fpdscan_scan_usb(ScannerHandle scanner, out int vendorResult);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern int fpdscan_list_adapters(AdapterRecord* adapters, UIntPtr capacity,
            out UIntPtr count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr fpdscan_result_text(int code);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr fpdscan_version();

        // Null for a code that is not a known model.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr fpdscan_model_name(int productCode);

        // A static C text of the library; null pointers read as empty.
        internal static string StaticText(IntPtr text)
        {
            if (text == IntPtr.Zero) return string.Empty;
            var p = (byte*)text;
            int length = 0;
            while (p[length] != 0) length++;
            return Records.Utf8.GetString(p, length);
        }
    }
}
