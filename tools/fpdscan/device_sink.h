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

// Microseconds since 1970 on the wall clock.
int64_t WallClockMicros();

class DeviceSink {
public:
    static constexpr std::size_t kQueueLimit = 8192;

    static DeviceSink& Instance();

    // The NetDeviceCallback to install: copies the record into the queue, received at the
    // time of the call (the C++ record tells neither the time nor the generation).
    static void OnNetDevice(const NetDeviceRecord* record);
    // The same for a record of the C interface, which also tells the generation, the receive
    // time and where the reply arrived.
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
