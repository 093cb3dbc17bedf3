// IReplySink: an internal receiver of network finds that gets, besides the record, the facts
// of the reply that the public callback does not carry. The C interface library installs one
// per scanner; the scanner holds it by plain pointer and never owns it.
#ifndef FPDSCAN_SCANNER_REPLY_SINK_H
#define FPDSCAN_SCANNER_REPLY_SINK_H

#include <fpdscan/fpdscan.h>

#include <cstdint>

#include "platform/datagram_arrival.h"

struct ReplyFacts {
    int32_t generation;      // 4 or 5: the codec that decoded the datagram
    int64_t receivedMicros;  // wall clock, microseconds since 1970, when the drain took it
    libutil::platform::DatagramArrival arrival;  // where the datagram arrived
};

class IReplySink {
public:
    // Runs on the drain thread, right after the NetDeviceCallback for the same record, under
    // the same rules; `record` is valid only during the call.
    virtual void OnReply(const NetDeviceRecord& record, const ReplyFacts& facts) = 0;

    // Runs once, as the scanner that holds the sink is freed, on whichever thread frees it
    // (the destroying thread, or the scanner's own drain thread after a destroy from a
    // callback); no OnReply is under way then, and none follows.
    virtual void OnScannerEnded() = 0;

protected:
    ~IReplySink() = default;
};

#endif
