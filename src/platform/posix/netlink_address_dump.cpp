#if !defined(__linux__)
#error "posix/netlink_address_dump.cpp reads Linux netlink messages; build it on Linux only"
#endif

#include "platform/posix/netlink_address_dump.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace libutil {
namespace platform {

namespace {

// Headers are copied out rather than cast in place: the bytes may lie at any alignment.
template <typename T>
T Read(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::string Dotted(const unsigned char* address) {
    in_addr in;
    std::memcpy(&in, address, sizeof in);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) return std::string();
    return text;
}

// Prefixes above 32 never come from the kernel; they are taken as a host route.
std::string MaskOfPrefix(unsigned prefix) {
    const uint32_t bits = prefix == 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
    const uint32_t mask = htonl(bits);
    unsigned char bytes[4];
    std::memcpy(bytes, &mask, sizeof bytes);
    return Dotted(bytes);
}

// One RTM_NEWADDR message of `length` bytes, header included, which lie within the part: its
// address joins the adapter of its interface index. False when the message is malformed.
bool CollectAddress(const unsigned char* message, std::size_t length,
                    NetlinkAddressCollection* out) {
    constexpr std::size_t kFixed = NLMSG_LENGTH(sizeof(ifaddrmsg));
    if (length < kFixed) return false;
    const auto info = Read<ifaddrmsg>(message + NLMSG_HDRLEN);
    if (info.ifa_family != AF_INET) return true;
    const unsigned char* local = nullptr;
    const unsigned char* address = nullptr;
    // The attributes fill the rest of the message; each must fit in what is left of it,
    // save the padding after the last.
    std::size_t at = NLMSG_ALIGN(kFixed);
    while (at < length) {
        if (length - at < sizeof(rtattr)) return false;
        const auto attribute = Read<rtattr>(message + at);
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > length - at) return false;
        if (attribute.rta_len >= RTA_LENGTH(4)) {
            const unsigned char* data = message + at + RTA_LENGTH(0);
            if (attribute.rta_type == IFA_LOCAL) local = data;
            if (attribute.rta_type == IFA_ADDRESS) address = data;
        }
        at += RTA_ALIGN(attribute.rta_len);
    }
    // On a point-to-point link IFA_ADDRESS is the peer's; IFA_LOCAL is always this end.
    const unsigned char* own = local != nullptr ? local : address;
    if (own == nullptr) return true;
    const std::string text = Dotted(own);
    if (text.empty()) return true;
    const int index = static_cast<int>(info.ifa_index);
    std::size_t k = 0;
    while (k < out->indexes.size() && out->indexes[k] != index) ++k;
    if (k == out->indexes.size()) {
        out->indexes.push_back(index);
        out->adapters.push_back(CollectedAdapter{});
    }
    out->adapters[k].addresses.push_back(text);
    out->adapters[k].masks.push_back(MaskOfPrefix(info.ifa_prefixlen));
    return true;
}

}  // namespace

DumpPartResult ReadAddressDumpPart(const unsigned char* bytes, std::size_t length,
                                   uint32_t sequence, NetlinkAddressCollection* out) {
    // The kernel never splits a message between parts, so bytes left over that do not make
    // a whole message mean a broken part, save the padding after the last message.
    std::size_t at = 0;
    while (at < length) {
        if (length - at < sizeof(nlmsghdr)) return DumpPartResult::kFailed;
        const auto header = Read<nlmsghdr>(bytes + at);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length - at)
            return DumpPartResult::kFailed;
        const unsigned char* message = bytes + at;
        at += NLMSG_ALIGN(header.nlmsg_len);
        if (header.nlmsg_seq != sequence) continue;
        // An interrupted dump (the table changed meanwhile) may miss addresses; the kernel
        // may mark only the closing message so.
        if ((header.nlmsg_flags & NLM_F_DUMP_INTR) != 0) return DumpPartResult::kFailed;
        if (header.nlmsg_type == NLMSG_DONE) {
            // The closing message carries the dump's error code, negative when it failed.
            if (header.nlmsg_len >= NLMSG_LENGTH(sizeof(int)) &&
                Read<int>(message + NLMSG_HDRLEN) < 0)
                return DumpPartResult::kFailed;
            return DumpPartResult::kDone;
        }
        if (header.nlmsg_type == NLMSG_ERROR) return DumpPartResult::kFailed;
        if (header.nlmsg_type == RTM_NEWADDR && !CollectAddress(message, header.nlmsg_len, out))
            return DumpPartResult::kFailed;
    }
    return DumpPartResult::kMore;
}

}  // namespace platform
}  // namespace libutil
