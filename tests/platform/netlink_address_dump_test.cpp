// One part of an address dump as the kernel could send it, or as a broken or hostile one
// could: which addresses are taken, in what order, and when the dump is over or refused.
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/netlink_address_dump.h"

namespace {

namespace lp = libutil::platform;
using Bytes = std::vector<unsigned char>;
using Result = lp::DumpPartResult;

// The sequence number the reader is told to expect; the table uses 99 for messages that belong to
// another request.
constexpr uint32_t kSeq = 7;

// By resize and copy: GCC 12 at -O3 takes a range insert here for an overflow it is not.
void Append(Bytes* to, const void* data, std::size_t size) {
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    // The DONE message without a payload comes through here.
    if (size == 0) return;
    const std::size_t at = to->size();
    to->resize(at + size);
    // The target address is taken after the resize, which may have moved the buffer. For the same
    // reason data must not point into *to.
    std::memcpy(to->data() + at, data, size);
}

// Rounds up to a multiple of 4 with zeros, so 7 bytes become 8. Attributes use the same alignment
// as messages, so one helper serves both.
void Pad(Bytes* to) { to->resize(NLMSG_ALIGN(to->size()), 0); }

Bytes Attr(uint16_t type, std::vector<unsigned char> data) {
    rtattr a{};
    // Counts the 4-byte header and the data but not the padding: a 2-byte address gives length 6
    // in an attribute that occupies 8 bytes.
    a.rta_len = static_cast<uint16_t>(RTA_LENGTH(data.size()));
    a.rta_type = type;
    Bytes out;
    Append(&out, &a, sizeof a);
    Append(&out, data.data(), data.size());
    Pad(&out);
    return out;
}

// The 8-byte ifaddrmsg needs no padding before the first attribute. Attributes are appended as
// they come, which lets a case pass in raw, malformed bytes.
Bytes Address(unsigned char family, unsigned char prefix, uint32_t index,
              std::vector<Bytes> attributes) {
    ifaddrmsg m{};
    m.ifa_family = family;
    m.ifa_prefixlen = prefix;
    m.ifa_index = index;
    Bytes out;
    Append(&out, &m, sizeof m);
    for (const Bytes& a : attributes) Append(&out, a.data(), a.size());
    return out;
}

// A message; `length` overrides the header's length when nonzero.
Bytes Message(uint16_t type, Bytes payload, uint32_t seq = kSeq, uint16_t flags = NLM_F_MULTI,
              uint32_t length = 0) {
    nlmsghdr h{};
    // Without an override this is the 16-byte header plus the unpadded payload, 20 for a single
    // int. An override changes only the claim in the header; the bytes that follow stay as they
    // are.
    h.nlmsg_len = length != 0 ? length : static_cast<uint32_t>(NLMSG_LENGTH(payload.size()));
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    h.nlmsg_seq = seq;
    Bytes out;
    Append(&out, &h, sizeof h);
    Append(&out, payload.data(), payload.size());
    Pad(&out);
    return out;
}

Bytes Int(int value) {
    Bytes out;
    Append(&out, &value, sizeof value);
    return out;
}

// The payload is the dump's own final status: 0 for success, a negative error number for a dump
// that broke off.
Bytes Done(int error = 0, uint16_t flags = NLM_F_MULTI) {
    return Message(NLMSG_DONE, Int(error), kSeq, flags);
}

// An IPv4 address message with IFA_ADDRESS and IFA_LOCAL both the given address.
Bytes Plain(uint32_t index, std::vector<unsigned char> a, unsigned char prefix = 24) {
    // Comes to 40 bytes: 16 of message header, 8 of ifaddrmsg and two attributes of 8 each.
    return Message(RTM_NEWADDR,
                   Address(AF_INET, prefix, index, {Attr(IFA_ADDRESS, a), Attr(IFA_LOCAL, a)}));
}

Bytes Part(std::vector<Bytes> messages) {
    Bytes out;
    // The messages arrive already padded, so each following header starts on a multiple of 4, as
    // netlink requires.
    for (const Bytes& m : messages) Append(&out, m.data(), m.size());
    return out;
}

struct Case {
    const char* name;
    Bytes part;
    // Checked together with the collected addresses, also for kFailed: what was taken before the
    // failing message stays in the collection.
    Result result;
    // "index address/mask" of every address collected, adapters in order
    std::vector<std::string> collected;
};

std::vector<std::string> Flatten(const lp::NetlinkAddressCollection& c) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < c.adapters.size(); ++k) {
        // Addresses and masks are parallel lists, and the loop below uses one position for both.
        EXPECT_EQ(c.adapters[k].addresses.size(), c.adapters[k].masks.size());
        for (std::size_t i = 0; i < c.adapters[k].addresses.size(); ++i)
            out.push_back(std::to_string(c.indexes[k]) + " " + c.adapters[k].addresses[i] + "/" +
                          c.adapters[k].masks[i]);
    }
    return out;
}

Bytes Cut(Bytes b, std::size_t drop) {
    // drop must not exceed the size, since the unsigned subtraction would wrap to a huge length.
    b.resize(b.size() - drop);
    return b;
}

// The cuts are chosen by size. Dropping 4 bytes leaves 36 of a 40-byte message; dropping 12 from
// the 20-byte DONE leaves 8, less than a header. Cutting 2 from the address payload leaves its
// last attribute claiming 8 bytes where 6 remain.
std::vector<Case> Cases() {
    const Bytes a1{10, 77, 1, 1};
    const Bytes a2{10, 77, 1, 2};
    const Bytes peer{10, 77, 9, 9};
    // An address message counts only once its whole attribute list has been read. In the truncated
    // and short-header attribute cases a complete address comes first, yet nothing is collected.
    // Messages before the bad one keep their effect. Grouping goes by interface index: indexes 5,
    // 4, 5 give both addresses of 5 and then that of 4.
    return {
        {"normal address", Part({Plain(2, a1), Done()}), Result::kDone, {"2 10.77.1.1/255.255.255.0"}},
        {"no DONE yet: more", Part({Plain(2, a1)}), Result::kMore, {"2 10.77.1.1/255.255.255.0"}},
        {"empty part: more", Bytes{}, Result::kMore, {}},
        {"point-to-point takes IFA_LOCAL, not the peer",
         Part({Message(RTM_NEWADDR, Address(AF_INET, 32, 3, {Attr(IFA_ADDRESS, peer),
                                                              Attr(IFA_LOCAL, a1)})),
               Done()}),
         Result::kDone, {"3 10.77.1.1/255.255.255.255"}},
        {"IFA_ADDRESS alone",
         Part({Message(RTM_NEWADDR, Address(AF_INET, 16, 3, {Attr(IFA_ADDRESS, a2)})), Done()}),
         Result::kDone, {"3 10.77.1.2/255.255.0.0"}},
        {"no address attribute: nothing",
         Part({Message(RTM_NEWADDR, Address(AF_INET, 16, 3, {Attr(IFA_LABEL, {'l', 'a', 0})})),
               Done()}),
         Result::kDone, {}},
        {"address attribute shorter than 4 bytes: ignored",
         Part({Message(RTM_NEWADDR, Address(AF_INET, 8, 3, {Attr(IFA_LOCAL, {10, 77}),
                                                             Attr(IFA_ADDRESS, a2)})),
               Done()}),
         Result::kDone, {"3 10.77.1.2/255.0.0.0"}},
        {"foreign sequence skipped, its ERROR and DONE too",
         Part({Message(RTM_NEWADDR, Address(AF_INET, 24, 2, {Attr(IFA_LOCAL, peer)}), 99),
               Message(NLMSG_ERROR, Int(-1), 99), Message(NLMSG_DONE, Int(0), 99), Plain(2, a1)}),
         Result::kMore, {"2 10.77.1.1/255.255.255.0"}},
        {"messages after DONE are not read", Part({Done(), Plain(2, a1)}), Result::kDone, {}},
        {"ERROR fails", Part({Plain(2, a1), Message(NLMSG_ERROR, Int(-16))}), Result::kFailed,
         {"2 10.77.1.1/255.255.255.0"}},
        {"DUMP_INTR fails",
         Part({Message(RTM_NEWADDR, Address(AF_INET, 24, 2, {Attr(IFA_LOCAL, a1)}), kSeq,
                       NLM_F_MULTI | NLM_F_DUMP_INTR),
               Done()}),
         Result::kFailed, {}},
        {"DUMP_INTR on DONE alone fails", Part({Plain(2, a1), Done(0, NLM_F_MULTI | NLM_F_DUMP_INTR)}),
         Result::kFailed, {"2 10.77.1.1/255.255.255.0"}},
        {"DONE with the dump's error fails", Part({Plain(2, a1), Done(-90)}), Result::kFailed,
         {"2 10.77.1.1/255.255.255.0"}},
        {"DONE without an error code is done", Part({Message(NLMSG_DONE, {})}), Result::kDone, {}},
        {"truncated message fails", Cut(Part({Plain(2, a1), Plain(2, a2)}), 4), Result::kFailed,
         {"2 10.77.1.1/255.255.255.0"}},
        {"bytes short of a header fail", Cut(Part({Plain(2, a1), Done()}), 12), Result::kFailed,
         {"2 10.77.1.1/255.255.255.0"}},
        {"header length below a header fails", Part({Message(RTM_NEWADDR, {}, kSeq, NLM_F_MULTI, 8)}),
         Result::kFailed, {}},
        {"header length past the part fails", Part({Message(NLMSG_DONE, Int(0), kSeq, NLM_F_MULTI, 64)}),
         Result::kFailed, {}},
        {"RTM_NEWADDR shorter than its ifaddrmsg fails",
         Part({Message(RTM_NEWADDR, Int(AF_INET)), Done()}), Result::kFailed, {}},
        {"truncated attribute fails",
         Part({Message(RTM_NEWADDR,
                       Cut(Address(AF_INET, 24, 2, {Attr(IFA_ADDRESS, peer), Attr(IFA_LOCAL, a1)}), 2)),
               Done()}),
         Result::kFailed, {}},
        {"attribute length below its header fails",
         Part({Message(RTM_NEWADDR, Address(AF_INET, 24, 2, {Bytes{2, 0, IFA_LOCAL, 0}})), Done()}),
         Result::kFailed, {}},
        {"attribute bytes short of a header fail",
         Part({Message(RTM_NEWADDR, Address(AF_INET, 24, 2, {Attr(IFA_LOCAL, a1), Bytes{8, 0}})),
               Done()}),
         Result::kFailed, {}},
        {"IPv6 family ignored",
         Part({Message(RTM_NEWADDR, Address(AF_INET6, 64, 2, {Attr(IFA_ADDRESS, Bytes(16, 0xfe))})),
               Plain(2, a1), Done()}),
         Result::kDone, {"2 10.77.1.1/255.255.255.0"}},
        {"other message types skipped",
         Part({Message(RTM_NEWLINK, Bytes(16, 0)), Plain(2, a1), Done()}), Result::kDone,
         {"2 10.77.1.1/255.255.255.0"}},
        {"addresses of one index keep their order; adapters in first appearance",
         Part({Plain(5, a2), Plain(4, peer, 32), Plain(5, a1, 16), Done()}), Result::kDone,
         {"5 10.77.1.2/255.255.255.0", "5 10.77.1.1/255.255.0.0", "4 10.77.9.9/255.255.255.255"}},
        {"prefixes 0, 24, 32, and 33 taken as 32",
         Part({Plain(2, a1, 0), Plain(2, a1, 24), Plain(2, a1, 32), Plain(2, a1, 33), Done()}),
         Result::kDone,
         {"2 10.77.1.1/0.0.0.0", "2 10.77.1.1/255.255.255.0", "2 10.77.1.1/255.255.255.255",
          "2 10.77.1.1/255.255.255.255"}},
    };
}

TEST(NetlinkAddressDumpTest, ReadsEachPartAsTheKernelSpeaks) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Starts empty for each case, because the reader adds to whatever the collection already
        // holds.
        lp::NetlinkAddressCollection collected;
        // Copied to an exact-size buffer, shifted by one byte: reads past the end show under
        // AddressSanitizer, and reads that need alignment under UndefinedBehaviorSanitizer.
        std::vector<unsigned char> shifted(c.part.size() + 1);
        // An empty part has nothing to copy, and its data pointer may be null.
        if (!c.part.empty()) std::memcpy(shifted.data() + 1, c.part.data(), c.part.size());
        EXPECT_EQ(lp::ReadAddressDumpPart(shifted.data() + 1, c.part.size(), kSeq, &collected),
                  c.result);
        // indexes[k] belongs to adapters[k], and Flatten relies on the two having equal length.
        EXPECT_EQ(collected.adapters.size(), collected.indexes.size());
        EXPECT_EQ(Flatten(collected), c.collected);
    }
}

// A dump spread over parts adds to the one collection.
TEST(NetlinkAddressDumpTest, PartsAddToOneCollection) {
    lp::NetlinkAddressCollection collected;
    // Index 2 appears again in the second part, so its new address has to join the adapter already
    // collected instead of opening another.
    const Bytes first = Part({Plain(2, {10, 77, 1, 1}), Plain(3, {10, 77, 2, 1})});
    const Bytes second = Part({Plain(2, {10, 77, 1, 2}), Done()});
    // Without a DONE message the part ends cleanly but the dump is not over, so the caller is told
    // to read on.
    EXPECT_EQ(lp::ReadAddressDumpPart(first.data(), first.size(), kSeq, &collected), Result::kMore);
    EXPECT_EQ(lp::ReadAddressDumpPart(second.data(), second.size(), kSeq, &collected),
              Result::kDone);
    // The address that arrived last is listed second, because adapters keep the place of their
    // first appearance and index 2 came before 3.
    EXPECT_EQ(Flatten(collected),
              (std::vector<std::string>{"2 10.77.1.1/255.255.255.0", "2 10.77.1.2/255.255.255.0",
                                        "3 10.77.2.1/255.255.255.0"}));
}

}  // namespace
