// The C# binding's cost per network record over the C interface: a native driver calls the
// callback with one record as the drain thread does, through (1) a native no-op, (2) an empty
// managed delegate (the transition alone), (3) the binding's own entry with a handler that
// counts (the whole path: user_data lookup, Device copy, event), and (4) the Device copy alone
// in a managed loop; records with and without a configuration block. Prints nanoseconds per
// record, the median of five runs of 500000, and the collections of generation 0 per 100000.
// Makes one scanner (it binds UDP port 27999 and sends nothing): run it through
// scripts/in-netns.sh.
using System;
using System.Diagnostics;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

namespace FpdscanSharp.Bench
{
    internal static unsafe class RecordBench
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        private delegate void Empty(IntPtr device, IntPtr userData);

        [DllImport("fpdscan_dotnet_bench", CallingConvention = CallingConvention.Cdecl)]
        private static extern long record_bench_drive(IntPtr callback, NetDeviceRecord* device,
            long count, IntPtr userData);

        private const int Count = 500000;
        private static readonly Empty EmptyCallback = (d, u) => { };

        private static double Median(Func<double> run)
        {
            run();  // warm-up: JIT and first allocations
            var runs = Enumerable.Range(0, 5).Select(_ => run()).OrderBy(x => x).ToArray();
            return runs[2];
        }

        private static void Put(byte* field, string text)
        {
            byte[] bytes = Encoding.ASCII.GetBytes(text);
            for (int i = 0; i < bytes.Length; i++) field[i] = bytes[i];
        }

        private static void Fill(NetDeviceRecord* r, bool withBlock)
        {
            *r = default(NetDeviceRecord);
            r->ProductCode = 146;
            byte[] serial = Encoding.ASCII.GetBytes("DEMO5CONFIG01"), address = Encoding.ASCII.GetBytes("127.0.0.4");
            for (int i = 0; i < serial.Length; i++) r->SerialNumber[i] = serial[i];
            for (int i = 0; i < address.Length; i++) r->IpAddress[i] = address[i];
            if (withBlock)
            {
                for (int i = 0; i < 256; i++) r->ConfigBlock[i] = (byte)i;
                r->ConfigBlock[226] = 7;
                r->ConfigByte = 7;
            }
            r->Generation = 5;
            // A reply that arrived on an adapter, as every real one does.
            Put(r->ArrivalAddress, "10.77.1.1");
            Put(r->ArrivalNetmask, "255.255.255.0");
            Put(r->ArrivalDestination, "10.77.1.1");
            r->ArrivalInterfaceIndex = 3;
            Put(r->ArrivalInterface, "eth1");
            Put(r->ArrivalFriendlyName, "eth1");
            r->ReceivedMicros = DateTimeOffset.UtcNow.ToUnixTimeMilliseconds() * 1000;
        }

        private static int Main()
        {
            var record = (NetDeviceRecord*)Marshal.AllocHGlobal(sizeof(NetDeviceRecord));
            var scanner = new Scanner();
            long received = 0;
            scanner.NetworkDeviceFound += (s, e) => received++;
            var thunk = (Delegate)typeof(Scanner).GetField("NetThunk", BindingFlags.NonPublic | BindingFlags.Static).GetValue(null);
            var handle = typeof(Scanner).GetField("_handle", BindingFlags.NonPublic | BindingFlags.Instance).GetValue(scanner);
            var userData = (IntPtr)handle.GetType().GetProperty("UserData", BindingFlags.NonPublic | BindingFlags.Instance).GetValue(handle);
            IntPtr binding = Marshal.GetFunctionPointerForDelegate(thunk);
            IntPtr empty = Marshal.GetFunctionPointerForDelegate(EmptyCallback);

            Console.WriteLine("C# binding, cost per network record (Mono {0}, {1} records a run, median of 5)",
                Type.GetType("Mono.Runtime")?.GetMethod("GetDisplayName", BindingFlags.NonPublic | BindingFlags.Static)?.Invoke(null, null) ?? "?",
                Count);
            Console.WriteLine("| path | with config block | without | gen-0 GCs per 100000 |");
            Console.WriteLine("|---|---|---|---|");
            Func<IntPtr, IntPtr, double> native = (cb, ud) => record_bench_drive(cb, record, Count, ud) / (double)Count;
            Row("C callback, no-op (baseline)", () => native(IntPtr.Zero, IntPtr.Zero), record);
            Row("C to managed, empty delegate", () => native(empty, IntPtr.Zero), record);
            Row("C to binding: Device and event", () => native(binding, userData), record);
            Row("Device copy alone (managed loop)", () =>
            {
                var clock = Stopwatch.StartNew();
                for (int i = 0; i < Count; i++) GC.KeepAlive(Device.FromNetwork(record));
                return clock.Elapsed.TotalMilliseconds * 1e6 / Count;
            }, record);
            scanner.Dispose();
            Marshal.FreeHGlobal((IntPtr)record);
            if (received != 2L * 6 * Count) { Console.Error.WriteLine("the handler saw " + received + " records"); return 1; }
            return 0;
        }

        private static void Row(string name, Func<double> run, NetDeviceRecord* record)
        {
            Fill(record, true);
            int gc0 = GC.CollectionCount(0);
            double withBlock = Median(run);
            int gcWith = GC.CollectionCount(0) - gc0;
            Fill(record, false);
            double without = Median(run);
            Console.WriteLine("| {0} | {1:F0} ns | {2:F0} ns | {3:F1} |", name, withBlock, without,
                gcWith * 100000.0 / (6.0 * Count));
        }
    }
}
