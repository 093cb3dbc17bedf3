namespace FpdscanSharp
{
    /// <summary>
    /// One IPv4 address of a local network adapter, as <see cref="Fpdscan.Adapters"/> lists it
    /// and as a network scan from every local address sends from it, or as a network reply
    /// arrived on it (<see cref="Device.Adapter"/>). Immutable.
    /// </summary>
    public sealed class Adapter
    {
        /// <summary>Makes an adapter entry; the library fills these, hosts rarely need to.</summary>
        /// <param name="name">The interface name.</param>
        /// <param name="address">The adapter's IPv4 address, dotted decimal.</param>
        /// <param name="netmask">Its netmask, dotted decimal, or null when it is not known.</param>
        /// <param name="interfaceIndex">The system's interface index, or null when it is not known.</param>
        public Adapter(string name, string address, string netmask, int? interfaceIndex)
            : this(name, address, netmask, interfaceIndex, null)
        {
        }

        /// <summary>Makes an adapter entry with its friendly name.</summary>
        /// <param name="name">The interface name.</param>
        /// <param name="address">The adapter's IPv4 address, dotted decimal.</param>
        /// <param name="netmask">Its netmask, dotted decimal, or null when it is not known.</param>
        /// <param name="interfaceIndex">The system's interface index, or null when it is not known.</param>
        /// <param name="friendlyName">The name the system shows to people, or null when it is not known.</param>
        public Adapter(string name, string address, string netmask, int? interfaceIndex,
            string friendlyName)
        {
            Name = name;
            Address = address;
            Netmask = netmask;
            InterfaceIndex = interfaceIndex;
            FriendlyName = friendlyName;
        }

        /// <summary>The interface name (cut to 63 bytes by the library): Linux "eth1", Windows
        /// the adapter name. Null in a <see cref="Device.Adapter"/> whose interface the library
        /// could not describe (it vanished before the reply was read).</summary>
        public string Name { get; }

        /// <summary>This machine's IPv4 address on the adapter, dotted decimal. For a reply: the
        /// address it was sent to; for a broadcast, the adapter's address whose subnet holds the
        /// sender, else its first. Null in a <see cref="Device.Adapter"/> when the interface has
        /// no IPv4 address or could not be described.</summary>
        public string Address { get; }

        /// <summary>The netmask, dotted decimal ("0.0.0.0" when the system gives none); null
        /// when not known.</summary>
        public string Netmask { get; }

        /// <summary>The system's interface index; null when not known (the adapter list does
        /// not carry it).</summary>
        public int? InterfaceIndex { get; }

        /// <summary>The name the system shows to people: on Windows the friendly name
        /// ("Ethernet 2"), elsewhere the interface name; null when not known (the adapter list
        /// does not carry it).</summary>
        public string FriendlyName { get; }

        /// <summary>The name and address, as "eth0 10.77.1.1".</summary>
        public override string ToString() => Name + " " + Address;
    }
}
