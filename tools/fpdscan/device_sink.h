// DeviceSink: the process-wide hand-over of found devices from the library's callbacks to
// the main thread. NetDeviceCallback is a plain function pointer without a context argument
// and runs on the library's drain thread with a record valid only during the call, so the
// callback copies the record into this one queue (under its mutex) and the main thread,
// which alone prints, takes the copies out.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DEVICE_SINK_H
#define FPDSCAN_TOOLS_FPDSCAN_DEVICE_SINK_H

#include <fpdscan/fpdscan.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "found_device.h"

namespace fpdcli {

class DeviceSink {
public:
    static DeviceSink& Instance();

    // The NetDeviceCallback to install: copies the record into the queue.
    static void OnNetDevice(const NetDeviceRecord* record);

    void Push(FoundDevice device);

    // Waits until the queue holds a device or `deadline` passes, then takes every queued
    // device out, oldest first (possibly none).
    std::vector<FoundDevice> WaitAndTake(std::chrono::steady_clock::time_point deadline);

    // Drops whatever is queued.
    void Clear();

private:
    DeviceSink() = default;

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<FoundDevice> m_queue;
};

}  // namespace fpdcli

#endif
