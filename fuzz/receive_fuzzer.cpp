// Runs a sequence of datagrams through the receive path as the I/O thread sees it: a receive
// buffer of the largest datagram's size whose bytes beyond the newest datagram are stale, a
// byte count that may claim more than the buffer holds, the take-or-drop decision, the
// acknowledgement decision and bytes, and the push into a ring small enough to fill up. A
// shadow queue of what was stored checks what the ring gives back, in order.
//
// Input: records of 9 header bytes, then payload bytes:
//   u16 LE  claimed byte count (the receive's result; above 1472 means "cut")
//   u8      bit 0: the reader takes one datagram out first; bit 1: then a second one
//   4 bytes sender IPv4 address, u16 LE sender port
// followed by min(claimed, 1472, bytes left) payload bytes copied into the buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include "pipeline/udp_recv_buffer.h"
#include "transport/datagram_intake.h"

namespace {

using Ring = CUdpRecvBuffer<kMaxDatagramSize, 4>;

struct Stored {
    std::vector<unsigned char> bytes;
    std::string address;
    uint16_t port;
};

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// The generation-5 acknowledgement as the scanner makes it.
void MakeAck(unsigned char (&ack)[kE5HeaderSize]) {
    std::memset(ack, 0, sizeof ack);
    const unsigned char mark[4] = {0x70, 0x5F, 0xAB, 0x9D};
    std::memcpy(ack, mark, 4);
    ack[kE5KindOffset] = kE5KindAcknowledgement;
}

void TakeOne(Ring& ring, std::deque<Stored>& expected) {
    const Ring::RecvSlot* slot = ring.Front();
    Require((slot == nullptr) == expected.empty());
    if (slot == nullptr) return;
    const Stored& oldest = expected.front();
    Require(slot->length == oldest.bytes.size());
    Require(std::memcmp(slot->data, oldest.bytes.data(), oldest.bytes.size()) == 0);
    Require(slot->address[sizeof slot->address - 1] == '\0');
    Require(oldest.address == slot->address);
    Require(slot->port == oldest.port);
    ring.Consume();
    expected.pop_front();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Ring ring;  // large; kept across inputs and emptied at the end of each
    std::array<unsigned char, kMaxDatagramSize> buffer{};
    unsigned char ack[kE5HeaderSize];
    MakeAck(ack);
    unsigned char expectedAck[kE5HeaderSize];
    std::memcpy(expectedAck, ack, sizeof ack);
    std::deque<Stored> expected;

    std::size_t at = 0;
    while (size - at >= 9) {
        const std::size_t claimed = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
        const uint8_t take = data[at + 2];
        const boost::asio::ip::address_v4::bytes_type address = {
            {data[at + 3], data[at + 4], data[at + 5], data[at + 6]}};
        const uint16_t port = static_cast<uint16_t>(data[at + 7] | data[at + 8] << 8);
        at += 9;
        std::size_t copied = claimed < buffer.size() ? claimed : buffer.size();
        if (copied > size - at) copied = size - at;
        std::memcpy(buffer.data(), data + at, copied);
        at += copied;

        if (take & 1) TakeOne(ring, expected);
        if (take & 2) TakeOne(ring, expected);

        const bool full = ring.IsFull();
        Require(full == (expected.size() == ring.Capacity()));
        if (!AcceptsDatagram(claimed, full)) {
            Require(claimed > kMaxDatagramSize || full);
            continue;
        }
        Require(claimed <= kMaxDatagramSize && !full);
        const unsigned char* d = buffer.data();
        const bool asks = AsksForAcknowledgement(d, claimed);
        Require(asks == (claimed >= 24 && d[0] == 0x70 && d[1] == 0x5F && d[2] == 0xAB &&
                         d[3] == 0x9D && d[4] == 1 && d[5] == 1));
        if (asks) {
            WriteAcknowledgement(ack, d);
            std::memcpy(expectedAck + 20, d + 16, 4);
        }
        // Nothing but the acknowledged id ever changes in the acknowledgement.
        Require(std::memcmp(ack, expectedAck, sizeof ack) == 0);

        // The slot's text must read as the usual dotted form of the sender.
        const std::string sender = boost::asio::ip::address_v4(address).to_string();

        const uint32_t before = ring.FillLevel();
        const uint32_t pushed =
            ring.PushFromIPv4(d, static_cast<uint32_t>(claimed), address.data(), port);
        if (claimed == 0) {
            Require(pushed == 0 && ring.FillLevel() == before);
            continue;
        }
        Require(pushed == claimed && ring.FillLevel() == before + 1);
        expected.push_back(Stored{std::vector<unsigned char>(d, d + claimed), sender, port});
    }
    while (!expected.empty()) TakeOne(ring, expected);
    Require(ring.Front() == nullptr && ring.FillLevel() == 0);
    return 0;
}
