// What the UDP peer does the same way on every platform, on top of its platform's Receive.
#include "support/udp_peer.h"

namespace testsupport {

std::vector<Datagram> UdpPeer::ReceiveUntilQuiet(int quietMs, std::size_t maxCount) {
    std::vector<Datagram> all;
    while (all.size() < maxCount) {
        auto d = Receive(quietMs);
        if (!d) break;
        all.push_back(std::move(*d));
    }
    return all;
}

}  // namespace testsupport
