// Which received datagrams a scanner hands to the other scanners of the process.
#include <gtest/gtest.h>

#include <boost/asio/io_service.hpp>

#include "transport/datagram_intake.h"

namespace {

TEST(SharesArrivalTest, OnlyUnicastIPv4DatagramsThatARingCanStoreAreShared) {
    struct Case {
        const char* name;
        bool listener;
        bool known;
        bool ipv4;
        std::size_t length;
        bool localDestination;
        bool shared;
    };
    // The rejected send-socket rows have a local destination, so the refusal must come from the
    // property named. The first row is shared despite a destination that is not local, since that
    // question matters for the listener alone.
    const Case cases[] = {
        {"send socket", false, true, true, 40, false, true},
        {"listener, to an address of this machine", true, true, true, 40, true, true},
        {"listener, a broadcast", true, true, true, 40, false, false},
        {"arrival not reported", false, false, true, 40, true, false},
        {"sender of another family", false, true, false, 40, true, false},
        {"longest datagram", false, true, true, kMaxDatagramSize, true, true},
        {"longer than the longest", false, true, true, kMaxDatagramSize + 1, true, false},
        {"empty, on a send socket", false, true, true, 0, true, false},
        {"empty, on the listener", true, true, true, 0, true, false},
    };
    // Needed only to construct the sockets; it is never run, and it outlives each of them.
    boost::asio::io_service io;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceivingSocket socket(io);
        socket.listener = c.listener;
        // The row above the maximum merely claims one byte more than this buffer holds, so it must
        // be refused on its length, without reading that far.
        unsigned char bytes[kMaxDatagramSize] = {};
        libutil::platform::BatchDatagram d{};
        d.buffer = bytes;
        d.length = c.length;
        d.ipv4 = c.ipv4;
        d.arrival.known = c.known;
        int asked = 0;
        const bool shared = SharesArrival(socket, d, [&](const unsigned char*) {
            ++asked;
            return c.localDestination;
        });
        EXPECT_EQ(shared, c.shared);
        // The address lookup may run once at most for the listener and not at all for a send
        // socket.
        EXPECT_LE(asked, c.listener ? 1 : 0);
    }
}

}  // namespace
