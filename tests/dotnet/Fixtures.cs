// The tests' fixtures: the namespace check, fpdsim processes, hand-made replies and the C
// compiler's record layout. The runner (run_tests.sh) sets FPDSIM, FPDSCAN_RECORD_LAYOUT,
// FPDSCAN_EXPECTED_VERSION and LD_LIBRARY_PATH and starts the tests in a namespace of their own.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;
using System.Threading;

namespace FpdscanSharp.Tests
{
    internal static class Fixtures
    {
        internal static string RequiredEnv(string name)
        {
            string value = Environment.GetEnvironmentVariable(name);
            if (string.IsNullOrEmpty(value))
                throw new AssertionException(name + " is not set; the runner sets it");
            return value;
        }

        private static string Run(string program, string arguments)
        {
            var info = new ProcessStartInfo(program, arguments)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
            };
            using (Process p = Process.Start(info))
            {
                string output = p.StandardOutput.ReadToEnd();
                p.WaitForExit();
                if (p.ExitCode != 0) throw new AssertionException(program + " failed with " + p.ExitCode);
                return output;
            }
        }

        internal static bool InOwnNamespace()
        {
            string outer = Environment.GetEnvironmentVariable("FPDSCAN_OUTER_NETNS");
            return !string.IsNullOrEmpty(outer) && Run("readlink", "/proc/self/ns/net").Trim() != outer;
        }

        internal static void Ip(string arguments) => Run("ip", arguments);

        // The system's index of an interface of this namespace ("7: fpdnet1@if6: ...").
        internal static int InterfaceIndex(string name) =>
            int.Parse(Run("ip", "-o link show dev " + name).Split(':')[0].Trim());

        // Waits until the condition holds or ten seconds passed; returns the condition's value.
        internal static bool WaitUntil(Func<bool> condition)
        {
            var clock = Stopwatch.StartNew();
            while (!condition())
            {
                if (clock.Elapsed > TimeSpan.FromSeconds(10)) return false;
                Thread.Sleep(20);
            }
            return true;
        }

        // The record layout as the C compiler sees the header: "type" or "type.field" to bytes.
        internal static Dictionary<string, int> CLayout()
        {
            return Run(RequiredEnv("FPDSCAN_RECORD_LAYOUT"), "")
                .Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries)
                .Select(line => line.Split(' '))
                .ToDictionary(parts => parts[0], parts => int.Parse(parts[1]));
        }

        // Sends one datagram to the scanner's port on loopback, as a detector would.
        internal static void SendDatagram(byte[] data, string source = "127.0.0.5")
        {
            if (!InOwnNamespace()) throw new AssertionException("refusing to send outside a namespace of our own");
            using (var udp = new UdpClient(new IPEndPoint(IPAddress.Parse(source), 0)))
                udp.Send(data, data.Length, new IPEndPoint(IPAddress.Loopback, 27999));
        }

        // A generation-4 short-layout serial reply with 13 serial bytes.
        internal static byte[] SerialReply(int productCode, byte[] serial)
        {
            if (serial.Length != 13) throw new ArgumentException("13 serial bytes");
            var payload = new List<byte> { 0x00, (byte)(productCode & 0xFF), (byte)(productCode >> 8) };
            payload.AddRange(serial);
            int bodyLength = payload.Count + 3;
            var frame = new List<byte> { 0x55, 0xAB, 0xA5, 0x00, 0x55, (byte)(bodyLength >> 8),
                (byte)(bodyLength & 0xFF), 1, 0, 0x60 };
            frame.AddRange(payload);
            frame.Add(0x00);
            frame.Add(0xAA);
            return frame.ToArray();
        }
    }

    // One fpdsim process with the given detectors, ready when made. Behind a link, fpdsim runs
    // in a namespace of its own next to the tests' one, reached over the veth pair LINK (here,
    // with LOCAL/PREFIX) and LINKp (there, with PEER/PREFIX), so that its replies arrive on LINK.
    internal sealed class Simulator : IDisposable
    {
        private static int _count;
        private readonly Process _process;
        private readonly string _link;

        internal Simulator(params string[] detectors) : this(null, null, null, detectors)
        {
        }

        internal static Simulator BehindLink(string link, string local, string peer, params string[] detectors) =>
            new Simulator(link, local, peer, detectors);

        private Simulator(string link, string local, string peer, string[] detectors)
        {
            string ready = Path.Combine(Path.GetTempPath(),
                "fpdscan-dotnet-" + Process.GetCurrentProcess().Id + "-" + Interlocked.Increment(ref _count) + ".ready");
            File.Delete(ready);
            File.Delete(ready + ".links");
            string args = "--quiet --duration 60 --ready-file " + ready +
                string.Concat(detectors.Select(d => " --detector " + d));
            if (link == null)
            {
                _process = Process.Start(new ProcessStartInfo(Fixtures.RequiredEnv("FPDSIM"), args) { UseShellExecute = false });
            }
            else
            {
                // unshare makes the new namespace from ours, which the runner made: never the initial one.
                if (!Fixtures.InOwnNamespace()) throw new AssertionException("refusing to make links outside a namespace of our own");
                string script = "while [ ! -f " + ready + ".links ]; do sleep 0.05; done; ip link set lo up && " +
                    "ip addr add " + peer + " dev " + link + "p && ip link set " + link + "p up && exec " +
                    Fixtures.RequiredEnv("FPDSIM") + " " + args;
                _process = Process.Start(new ProcessStartInfo("unshare", "--net /bin/sh -c \"" + script + "\"")
                    { UseShellExecute = false });
                _link = link;
                try
                {
                    Fixtures.Ip("link add " + link + " type veth peer name " + link + "p");
                    Fixtures.Ip("link set " + link + "p netns " + _process.Id);
                    Fixtures.Ip("addr add " + local + " dev " + link);
                    Fixtures.Ip("link set " + link + " up");
                    File.WriteAllText(ready + ".links", "");
                }
                catch
                {
                    Dispose();
                    throw;
                }
            }
            bool started = Fixtures.WaitUntil(() => _process.HasExited || (File.Exists(ready) && new FileInfo(ready).Length > 0));
            File.Delete(ready);
            File.Delete(ready + ".links");
            if (!started || _process.HasExited)
            {
                Dispose();
                throw new AssertionException("fpdsim did not get ready");
            }
        }

        public void Dispose()
        {
            if (!_process.HasExited)
            {
                _process.Kill();
                _process.WaitForExit();
            }
            _process.Dispose();
            if (_link != null)
            {
                try { Fixtures.Ip("link del " + _link); }
                catch (AssertionException) { }  // gone with the other namespace already
            }
        }
    }
}
