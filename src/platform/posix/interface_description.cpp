/*
 * Turns the flat getifaddrs list, which has one entry per interface and address, into one
 * description per interface index. Each entry finds or creates its description, then adds its IPv4
 * address if it carries one. The output is cleared first, so a failed read leaves it empty.
 */
#if defined(_WIN32)
#error "posix/interface_description.cpp is the POSIX implementation; build the win/ one"
#endif

#include "platform/interface_description.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace libutil {
namespace platform {

bool DescribeInterfaces(std::vector<InterfaceDescription>* interfaces) {
    interfaces->clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> guard(list, freeifaddrs);
    for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_name == nullptr) continue;
        const unsigned index = if_nametoindex(ifa->ifa_name);
        // Index 0 means the name no longer resolves, as when the interface vanished after the list
        // was taken.
        if (index == 0) continue;
        InterfaceDescription* entry = nullptr;
        // Looked up afresh for each entry, since emplace_back may move the elements and invalidate
        // older pointers.
        for (InterfaceDescription& d : *interfaces)
            if (d.index == index) entry = &d;
        if (entry == nullptr) {
            interfaces->emplace_back();
            entry = &interfaces->back();
            entry->index = index;
            entry->name = ifa->ifa_name;
            entry->friendlyName = ifa->ifa_name;
        }
        // Checked only after the description exists, so interfaces without IPv4 are still listed.
        if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress a{};
        a.address = ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr);
        if (ifa->ifa_netmask != nullptr && ifa->ifa_netmask->sa_family == AF_INET)
            a.netmask =
                ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr);
        entry->addresses.push_back(a);
    }
    return true;
}

}  // namespace platform
}  // namespace libutil
