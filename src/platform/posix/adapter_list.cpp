#if defined(_WIN32)
#error "posix/adapter_list.cpp is the POSIX implementation; build win/adapter_list.cpp"
#endif

#include "platform/adapter_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/netlink_address_dump.h"
#endif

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

#if defined(__linux__)

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// The IPv4 address table in one dump; false when it cannot be read whole.
bool DumpAddresses(int fd, NetlinkAddressCollection* out) {
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
        return false;
    // The kernel makes each part of a dump as large as the largest receive a reader has
    // offered, but no smaller than a page or 8 KiB, whichever is less: so a part fits 8 KiB,
    // and offering more only makes the kernel allocate (and clear) larger parts. A part cut
    // all the same fails the read, and the full list is read instead. Not zero-filled: only
    // what the kernel writes is read.
    constexpr std::size_t kRoom = 8192;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRoom]);
    for (;;) {
        iovec vector{buffer.get(), kRoom};
        msghdr m{};
        sockaddr_nl from{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &vector;
        m.msg_iovlen = 1;
        const ssize_t got = recvmsg(fd, &m, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || (m.msg_flags & MSG_TRUNC) != 0 || from.nl_pid != 0) return false;
        switch (ReadAddressDumpPart(buffer.get(), static_cast<std::size_t>(got),
                                    request.header.nlmsg_seq, out)) {
            case DumpPartResult::kMore: break;
            case DumpPartResult::kDone: return true;
            case DumpPartResult::kFailed: return false;
        }
    }
}

}  // namespace

uint32_t GetAddressedAdaptersInfo(AdapterInfo* buffer, uint32_t* size) {
    NetlinkAddressCollection collected;
    {
        const Descriptor netlink{socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
        if (netlink.fd < 0 || !DumpAddresses(netlink.fd, &collected))
            return GetAdaptersInfo(buffer, size);
        // Each adapter's name and flags, by index; the netlink socket takes interface ioctls
        // as any socket does.
        std::vector<CollectedAdapter> kept;
        for (std::size_t k = 0; k < collected.adapters.size(); ++k) {
            ifreq request{};
            request.ifr_ifindex = collected.indexes[k];
            if (ioctl(netlink.fd, SIOCGIFNAME, &request) != 0) {
                if (errno == ENODEV) continue;  // gone since the dump
                return GetAdaptersInfo(buffer, size);
            }
            request.ifr_name[IFNAMSIZ - 1] = '\0';
            std::string name = request.ifr_name;
            if (ioctl(netlink.fd, SIOCGIFFLAGS, &request) != 0) {
                if (errno == ENODEV) continue;
                return GetAdaptersInfo(buffer, size);
            }
            if ((request.ifr_flags & IFF_LOOPBACK) != 0) continue;
            collected.adapters[k].name = std::move(name);
            kept.push_back(std::move(collected.adapters[k]));
        }
        collected.adapters.swap(kept);
    }
    return LayOutAdapterList(collected.adapters, buffer, size);
}

#else

uint32_t GetAddressedAdaptersInfo(AdapterInfo* buffer, uint32_t* size) {
    return GetAdaptersInfo(buffer, size);
}

#endif

}  // namespace platform
}  // namespace libutil
