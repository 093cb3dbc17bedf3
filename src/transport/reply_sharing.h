// The replies that the scanners of one process share. The system hands a datagram addressed
// to a unicast address and port to one socket only, so of several scanners scanning from one
// address only the one whose socket was bound last would see the replies. Every scanner whose
// endpoint is open is a member; all of them listen on every address (0.0.0.0:27999). The I/O
// thread of the member that stores such a datagram hands a copy to each other member, whose
// own I/O thread stores it: each ring keeps its single writer. A broadcast reaches every
// member's listener by itself and is never shared; the listener's datagrams are shared only
// when they were addressed to an address of this machine.
//
// The members are listed under one process-wide lock, and a copy is posted to a member's I/O
// service under it, so once Leave has returned no copy is posted to that member any more.
// Nothing in a copy refers to the member that sent it. A member with more copies waiting
// than kMaxWaiting is passed over and the copy is lost, as a datagram that finds the ring
// full is: the I/O thread never waits for another scanner. A lone member pays one atomic
// load per take of queued datagrams.
#ifndef FPDSCAN_TRANSPORT_REPLY_SHARING_H
#define FPDSCAN_TRANSPORT_REPLY_SHARING_H

#include <boost/asio/io_service.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/datagram_arrival.h"
#include "platform/datagram_batch.h"

namespace reply_sharing {

// One take's datagrams to be shared: each IPv4 sender, port and arrival with its bytes in
// `bytes` from `offset` on. Written once by the sender, then only read.
struct SharedDatagrams {
    struct Datagram {
        uint32_t offset;
        uint16_t length;
        uint16_t port;
        unsigned char octets[4];
        libutil::platform::DatagramArrival arrival;
    };
    std::vector<Datagram> datagrams;
    std::vector<unsigned char> bytes;
};

// Copies posted to one member and not yet stored or discarded, at most.
constexpr uint32_t kMaxWaiting = 8192;

// True while more than one member is listed: the test that a take makes once.
bool Active();

// True when `destination` (four octets, first first) is an address of one of this machine's
// interfaces, so that a datagram to it was unicast, not broadcast. The interfaces are read when
// a second member joins and again, at most once a second, when an address is not among them.
// Safe on any thread; never throws (an unreadable list counts as empty).
bool IsLocalAddress(const unsigned char* destination);

// One scanner's place in the list. Default-constructed with the scanner; Join lists it and
// Leave takes it off, both on a host thread. The member must outlive the I/O service, so
// that a copy discarded with the service's queue can still count itself off.
class Member {
public:
    // Stores the shared datagrams on the member's I/O thread, without acknowledging any.
    using Store = void (*)(void* owner, const SharedDatagrams& datagrams);

    Member() = default;
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    // Lists the member, whose copies `store` stores, run by `ioService`. Does nothing when it
    // is listed already; a member that cannot be listed for want of memory stays unlisted.
    void Join(boost::asio::io_service& ioService, void* owner, Store store);
    // Takes the member off the list; once it returns, nothing is posted to it any more.
    void Leave();

    // On this member's I/O thread: hands a copy of the `count` datagrams of `list` (each of
    // an IPv4 sender, at most kMaxDatagramSize long) to every other member. Never throws.
    void Share(const libutil::platform::BatchDatagram* const* list, int count);

    // Copies waiting for this member now (for tests).
    uint32_t Waiting() const { return m_waiting.load(); }

private:
    friend struct Delivery;

    boost::asio::io_service* m_ioService = nullptr;
    void* m_owner = nullptr;
    Store m_store = nullptr;
    bool m_listed = false;  // under the list's lock
    std::atomic<uint32_t> m_waiting{0};
};

}  // namespace reply_sharing

#endif
