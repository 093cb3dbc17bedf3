#if defined(_WIN32)
#error "posix/adapter_list.cpp is the POSIX implementation; build win/adapter_list.cpp"
#endif

#include "platform/adapter_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>
#include <string>
#include <vector>

namespace libutil {
namespace platform {

uint32_t GetAdaptersInfo(AdapterInfo* buffer, uint32_t* size) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 31;  // a device attached to the system is not functioning
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> guard(list, freeifaddrs);

    // getifaddrs lists each interface's link entry and then its addresses; keep the order of
    // first appearance and the addresses in their order.
    std::vector<CollectedAdapter> adapters;
    auto find = [&adapters](const char* name) -> CollectedAdapter& {
        for (auto& a : adapters)
            if (a.name == name) return a;
        adapters.push_back(CollectedAdapter{name, {}, {}});
        return adapters.back();
    };
    for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
        if (ifa->ifa_name == nullptr || (ifa->ifa_flags & IFF_LOOPBACK) != 0) continue;
        CollectedAdapter& adapter = find(ifa->ifa_name);
        if (ifa->ifa_addr != nullptr && ifa->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
            char mask[INET_ADDRSTRLEN] = "0.0.0.0";
            if (ifa->ifa_netmask != nullptr && ifa->ifa_netmask->sa_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr,
                          mask, sizeof mask);
            adapter.addresses.push_back(text);
            adapter.masks.push_back(mask);
        }
    }
    return LayOutAdapterList(adapters, buffer, size);
}

}  // namespace platform
}  // namespace libutil
