/*
 * Lists the network adapters and their IPv4 addresses by walking the linked records that
 * GetAdaptersAddresses writes into one local buffer. Names pass through Utf8 and prefix lengths
 * through PrefixMask on the way into the result. The output list is emptied first, so a failed
 * call leaves it empty.
 */
#if !defined(_WIN32)
#error "win/interface_description.cpp is the Windows implementation; build the posix/ one"
#endif

#include "platform/interface_description.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

namespace libutil {
namespace platform {

namespace {

std::string Utf8(const wchar_t* text) {
    if (text == nullptr || text[0] == L'\0') return std::string();
    // With a length of -1 the size includes the terminating null, so "LAN" gives 4 and is cut back
    // to 3 below. 0 means the conversion failed.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

uint32_t PrefixMask(unsigned length) {
    // Handled apart because shifting a 32-bit value by 32 is undefined. A length of 24 shifts by 8
    // and gives 0xFFFFFF00.
    if (length == 0) return 0;
    if (length >= 32) return 0xFFFFFFFFu;
    return 0xFFFFFFFFu << (32 - length);
}

}  // namespace

bool DescribeInterfaces(std::vector<InterfaceDescription>* interfaces) {
    interfaces->clear();
    std::vector<unsigned char> storage(16 * 1024);
    ULONG result = ERROR_BUFFER_OVERFLOW;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // On overflow the call stores the size it needs, which can grow again before the next try if
    // adapters appear. Four overflows in a row end in the false return below.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        ULONG size = static_cast<ULONG>(storage.size());
        result = GetAdaptersAddresses(
            AF_INET, flags, nullptr,
            reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
        if (result == ERROR_BUFFER_OVERFLOW) storage.resize(size);
    }
    // Having no addresses to report is a success with an empty list.
    if (result == ERROR_NO_DATA) return true;
    if (result != ERROR_SUCCESS) return false;
    for (const auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(storage.data());
         a != nullptr; a = a->Next) {
        if (a->IfIndex == 0) continue;
        InterfaceDescription d;
        d.index = a->IfIndex;
        d.name = a->AdapterName != nullptr ? a->AdapterName : "";
        d.friendlyName = Utf8(a->FriendlyName);
        if (d.friendlyName.empty()) d.friendlyName = d.name;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr;
             u = u->Next) {
            const SOCKADDR* sa = u->Address.lpSockaddr;
            if (sa == nullptr || sa->sa_family != AF_INET) continue;
            InterfaceAddress address{};
            address.address =
                ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
            address.netmask = PrefixMask(u->OnLinkPrefixLength);
            d.addresses.push_back(address);
        }
        interfaces->push_back(d);
    }
    return true;
}

}  // namespace platform
}  // namespace libutil
