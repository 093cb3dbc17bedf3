namespace FpdscanSharp
{
    /// <summary>
    /// One IPv4 address of a local network adapter, as <see cref="Fpdscan.Adapters"/> lists it
    /// and as a network scan from every local address sends from it. Immutable.
    /// </summary>
    public sealed class Adapter
    {
        /// <summary>Makes an adapter entry; the library fills these, hosts rarely need to.</summary>
        /// <param name="name">The interface name.</param>
        /// <param name="address">The adapter's IPv4 address, dotted decimal.</param>
        /// <param name="netmask">Its netmask, dotted decimal, or null when it is not known.</param>
        /// <param name="interfaceIndex">The system's interface index, or null when it is not known.</param>
        public Adapter(string name, string address, string netmask, int? interfaceIndex)
        {
            Name = name;
            Address = address;
            Netmask = netmask;
            InterfaceIndex = interfaceIndex;
        }

        /// <summary>The interface name (cut to 63 bytes by the library).</summary>
        public string Name { get; }

        /// <summary>This machine's IPv4 address on the adapter, dotted decimal.</summary>
        public string Address { get; }

        /// <summary>The netmask, dotted decimal ("0.0.0.0" when the system gives none); null
        /// when not known.</summary>
        public string Netmask { get; }

        /// <summary>The system's interface index; null when not known (the adapter list does
        /// not carry it).</summary>
        public int? InterfaceIndex { get; }

        /// <summary>The name and address, as "eth0 10.77.1.1".</summary>
        public override string ToString() => Name + " " + Address;
    }
}
