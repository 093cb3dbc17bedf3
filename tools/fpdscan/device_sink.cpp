/*
 * Moves found devices from callback threads to the printing thread through one queue. Both
 * callbacks turn the record into a FoundDevice and Push it; the other side calls WaitAndTake for
 * the devices and TakeDropped for the number a full queue turned away. The queue and the drop
 * count are touched only under m_mutex.
 */
#include "device_sink.h"

#include <exception>
#include <utility>

namespace fpdcli {

int64_t WallClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

DeviceSink& DeviceSink::Instance() {
    static DeviceSink sink;
    return sink;
}

void DeviceSink::OnNetDevice(const NetDeviceRecord* record) {
    if (record == nullptr) return;
    // Nothing may escape into the library's thread; but the unwind of a thread the library
    // ends by force is no exception (it has no exception_ptr) and must go on.
    try {
        FoundDevice device = FromNetRecord(*record);
        device.receivedMicros = WallClockMicros();
        Instance().Push(std::move(device));
    } catch (...) {
        if (!std::current_exception()) throw;
    }
}

void DeviceSink::OnCNetDevice(const fpdscan_net_device* record) {
    if (record == nullptr) return;
    try {
        Instance().Push(FromCNetRecord(*record));
    } catch (...) {
        if (!std::current_exception()) throw;
    }
}

void DeviceSink::Push(FoundDevice device) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.size() >= kQueueLimit) {
            ++m_dropped;
            return;
        }
        m_queue.push_back(std::move(device));
    }
    // Notifying after the lock is released lets the woken thread take the mutex without waiting
    // for this one.
    m_queued.notify_one();
}

std::vector<FoundDevice> DeviceSink::WaitAndTake(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before waiting, so a device queued earlier returns at once, and a
    // spurious wake-up goes back to waiting.
    m_queued.wait_until(lock, deadline, [this] { return !m_queue.empty(); });
    std::vector<FoundDevice> taken(std::make_move_iterator(m_queue.begin()),
                                   std::make_move_iterator(m_queue.end()));
    // The moves leave emptied elements behind, which must go before the lock is released.
    m_queue.clear();
    return taken;
}

void DeviceSink::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_dropped = 0;
}

std::size_t DeviceSink::TakeDropped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t dropped = m_dropped;
    m_dropped = 0;
    return dropped;
}

}  // namespace fpdcli
