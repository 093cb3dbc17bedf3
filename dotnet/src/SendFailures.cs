using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;
using System.Linq;

namespace FpdscanSharp
{
    /// <summary>A request of a network scan that did not go out. Immutable.</summary>
    public sealed class SendFailure
    {
        /// <summary>Makes a failure entry; the library fills these, hosts rarely need to.</summary>
        /// <param name="address">The local IPv4 address the request was to go out from.</param>
        /// <param name="systemError">The system's error number.</param>
        /// <param name="reason">The library's short English text of the cause.</param>
        public SendFailure(string address, int systemError, string reason)
        {
            Address = address;
            SystemError = systemError;
            Reason = reason;
        }

        /// <summary>The local IPv4 address the request was to go out from, dotted decimal.</summary>
        public string Address { get; }

        /// <summary>The system's error number: errno on Linux, a Windows Sockets code on
        /// Windows.</summary>
        public int SystemError { get; }

        /// <summary>A short English text of the cause, such as "not an address of this machine"
        /// or "out of file descriptors".</summary>
        public string Reason { get; }

        /// <summary>The address and the cause, as "10.77.250.1: not an address of this machine".</summary>
        public override string ToString() => Address + ": " + Reason;
    }

    /// <summary>
    /// What a <see cref="Scanner.ScanNetwork"/> could not send: the requests it tried, one per
    /// address and generation, how many of them did not go out whole, and the first few of those
    /// with their causes. A scan from every local address throws nothing for these; this is how
    /// a host learns which addresses failed and why. Immutable.
    /// </summary>
    public sealed class SendFailures
    {
        /// <summary>The most failures that the library keeps of one scan (the first ones).</summary>
        public const int Kept = 4;

        internal static readonly SendFailures None = new SendFailures(0, 0, new SendFailure[0]);

        /// <summary>Makes the summary; the library fills these, hosts rarely need to.</summary>
        /// <param name="requests">The requests the scan tried.</param>
        /// <param name="failed">How many of them did not go out whole.</param>
        /// <param name="first">The first of those, in the order they were tried.</param>
        public SendFailures(int requests, int failed, IEnumerable<SendFailure> first)
        {
            Requests = requests;
            Failed = failed;
            First = new ReadOnlyCollection<SendFailure>(first.ToList());
        }

        /// <summary>The requests the scan tried: one per address and generation.</summary>
        public int Requests { get; }

        /// <summary>How many of the requests did not go out whole; 0 when all went out.</summary>
        public int Failed { get; }

        /// <summary>The first <see cref="Kept"/> failed requests at most, in the order they were
        /// tried; fewer than <see cref="Failed"/> when more failed.</summary>
        public IReadOnlyList<SendFailure> First { get; }

        // The library's counts and its first min(failed, Kept) records, copied.
        internal static unsafe SendFailures FromRecords(SendFailureRecord* records, uint requests,
            uint failed)
        {
            int kept = (int)Math.Min(failed, (uint)Kept);
            var first = new SendFailure[kept];
            for (int i = 0; i < kept; i++)
            {
                SendFailureRecord* r = records + i;
                first[i] = new SendFailure(Records.Text(r->Address, SendFailureRecord.AddressSize),
                    r->SystemError, Records.Text(r->Reason, SendFailureRecord.ReasonSize));
            }
            return new SendFailures(Clamped(requests), Clamped(failed), first);
        }

        private static int Clamped(uint count) => (int)Math.Min(count, (uint)int.MaxValue);

        /// <summary>One line as the fpdscan command prints it, such as "2 of 2 requests could
        /// not be sent (10.77.250.1: not an address of this machine, ...)"; empty when every
        /// request went out.</summary>
        public override string ToString()
        {
            if (Failed == 0) return string.Empty;
            string more = Failed > First.Count ? ", ..." : string.Empty;
            return Failed + " of " + Requests + " requests could not be sent (" +
                string.Join(", ", First) + more + ")";
        }
    }
}
