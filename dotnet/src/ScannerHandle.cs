using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace FpdscanSharp
{
    // Owns one fpdscan_scanner and the GCHandle that its callbacks receive as user_data.
    //
    // Released by Scanner.Dispose, the destroy runs on the calling thread (also from inside a
    // callback, which the C interface allows). Released by the finalizer, it runs on a thread
    // of its own: fpdscan_destroy waits for a callback under way, and the finalizer thread
    // must never wait. The GCHandle is freed only after fpdscan_destroy has returned, when no
    // callback can run any more.
    internal sealed class ScannerHandle : SafeHandle
    {
        private static readonly List<WeakReference> Open = new List<WeakReference>();
        private static int _exitHooked;

        private GCHandle _userData;
        private volatile bool _releaseInline;

        private ScannerHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid => handle == IntPtr.Zero;

        internal IntPtr UserData => GCHandle.ToIntPtr(_userData);

        internal static ScannerHandle Create(object callbackTarget)
        {
            HookProcessExit();
            var result = new ScannerHandle();
            result._userData = GCHandle.Alloc(callbackTarget);
            // Inside a finally block no asynchronous exception comes between the native call
            // and the handle's taking ownership of its result.
            int code;
            try { }
            finally
            {
                code = NativeMethods.fpdscan_create(out IntPtr native);
                if (code == NativeMethods.Ok) result.SetHandle(native);
            }
            if (code != NativeMethods.Ok)
            {
                result._userData.Free();
                result.SetHandleAsInvalid();
                throw new FpdscanException(code);
            }
            lock (Open)
            {
                Open.RemoveAll(w => !w.IsAlive);
                Open.Add(new WeakReference(result));
            }
            return result;
        }

        // Destroys on the calling thread, at once (waits for a callback under way on another
        // thread; from inside a callback of this scanner it returns at once).
        internal void DisposeInline()
        {
            _releaseInline = true;
            Dispose();
        }

        protected override bool ReleaseHandle()
        {
            IntPtr native = handle;
            GCHandle userData = _userData;
            if (_releaseInline)
            {
                Destroy(native, userData);
                return true;
            }
            try
            {
                var thread = new Thread(() => Destroy(native, userData)) { IsBackground = true };
                thread.Start();
            }
            catch (Exception)
            {
                // No thread can be had (the runtime is shutting down): the scanner stays; its
                // callbacks find their target gone and return at once.
            }
            return true;
        }

        private static void Destroy(IntPtr native, GCHandle userData)
        {
            NativeMethods.fpdscan_destroy(native);
            if (userData.IsAllocated) userData.Free();
        }

        // The library's threads must not call into a runtime that is shutting down.
        private static void HookProcessExit()
        {
            if (Interlocked.Exchange(ref _exitHooked, 1) != 0) return;
            AppDomain.CurrentDomain.ProcessExit += (sender, e) =>
            {
                List<ScannerHandle> live = new List<ScannerHandle>();
                lock (Open)
                {
                    foreach (WeakReference w in Open)
                    {
                        var h = w.Target as ScannerHandle;
                        if (h != null) live.Add(h);
                    }
                    Open.Clear();
                }
                foreach (ScannerHandle h in live) h.DisposeInline();
            };
        }
    }
}
