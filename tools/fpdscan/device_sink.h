// DeviceSink: the process-wide hand-over of found devices from the library's callbacks to
// the main thread. NetDeviceCallback is a plain function pointer without a context argument
// and runs on the library's drain thread with a record valid only during the call, so the
// callback copies the record into this one queue (under its mutex) and the main thread,
// which alone prints, takes the copies out. The queue holds at most kQueueLimit devices: a
// flood that outruns the main thread is dropped and counted here rather than stalling the
// library's thread or growing the memory.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DEVICE_SINK_H
#define FPDSCAN_TOOLS_FPDSCAN_DEVICE_SINK_H

#include <fpdscan/fpdscan.h>

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "found_device.h"

namespace fpdcli {

// What a scanner knows of a reply beyond its NetDeviceRecord. A scanner that can tell it
// holds a ReplyFactsScope around each NetDeviceCallback call, on the calling thread.
struct NetReplyFacts {
    int generation = 0;          // 4 or 5
    int64_t receivedMicros = 0;  // wall clock, microseconds since 1970
};

class ReplyFactsScope {
public:
    explicit ReplyFactsScope(const NetReplyFacts& facts);
    ~ReplyFactsScope();
    ReplyFactsScope(const ReplyFactsScope&) = delete;
    ReplyFactsScope& operator=(const ReplyFactsScope&) = delete;

    // The facts of the record being handed over on this thread, or null.
    static const NetReplyFacts* Current();

private:
    const NetReplyFacts* m_previous;
};

// Microseconds since 1970 on the wall clock.
int64_t WallClockMicros();

class DeviceSink {
public:
    static constexpr std::size_t kQueueLimit = 8192;

    static DeviceSink& Instance();

    // The NetDeviceCallback to install: copies the record into the queue, with the facts of
    // the ReplyFactsScope the scanner holds, or the time of the call when it holds none.
    static void OnNetDevice(const NetDeviceRecord* record);
    // The same for a record of the C interface, which tells where the reply arrived.
    static void OnCNetDevice(const fpdscan_net_device* record);

    // Queues `device`, or drops and counts it when kQueueLimit devices wait.
    void Push(FoundDevice device);

    // Waits until the queue holds a device or `deadline` passes, then takes every queued
    // device out, oldest first (possibly none).
    std::vector<FoundDevice> WaitAndTake(std::chrono::steady_clock::time_point deadline);

    // Drops whatever is queued and the count of dropped devices.
    void Clear();

    // How many devices were dropped since the last call (or Clear), and zeroes the count.
    std::size_t TakeDropped();

private:
    DeviceSink() = default;

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<FoundDevice> m_queue;
    std::size_t m_dropped = 0;
};

}  // namespace fpdcli

#endif
