// Recognises the discovery request in a datagram received on the discovery port.
#ifndef FPDSIM_REQUEST_RECOGNISER_H
#define FPDSIM_REQUEST_RECOGNISER_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace fpdsim {

struct DiscoveryRequest {
    int generation;    // 4: the bare 14-byte frame; 5: the frame behind the 24-byte header
    uint8_t sequence;  // frame byte 7
};

// The request carried by `data`: exactly the 14-byte request frame (generation 4), or a
// generation-5 header beginning 70 5F AB 9D 01 followed by exactly that frame. Every frame
// byte but the sequence is checked, so a request with any other byte wrong goes unanswered.
// The rest of the generation-5 header is not read.
std::optional<DiscoveryRequest> RecogniseRequest(const uint8_t* data, size_t size);

}  // namespace fpdsim

#endif
