// Collects the records that a scanner hands to its NetDeviceCallback, with the thread each
// came on. The callback is a plain function pointer, so each sink is a type of its own:
// RecordSink<0>::Callback, RecordSink<1>::Callback, ...
#ifndef FPDSCAN_TESTS_SUPPORT_RECORD_SINK_H
#define FPDSCAN_TESTS_SUPPORT_RECORD_SINK_H

#include <fpdscan/fpdscan.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

struct ReceivedRecord {
    NetDeviceRecord record;
    std::thread::id thread;
};

template <int Id>
class RecordSink {
public:
    static void Callback(const NetDeviceRecord* record) {
        std::lock_guard<std::mutex> lock(Mutex());
        Records().push_back(ReceivedRecord{*record, std::this_thread::get_id()});
        Changed().notify_all();
    }

    static void Clear() {
        std::lock_guard<std::mutex> lock(Mutex());
        Records().clear();
    }

    // Waits until at least `count` records have arrived or the timeout passed; returns a copy.
    static std::vector<ReceivedRecord> WaitFor(std::size_t count, int timeoutMs = 3000) {
        std::unique_lock<std::mutex> lock(Mutex());
        Changed().wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [count] { return Records().size() >= count; });
        return Records();
    }

    static std::size_t Count() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Records().size();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& Changed() {
        static std::condition_variable c;
        return c;
    }
    static std::vector<ReceivedRecord>& Records() {
        static std::vector<ReceivedRecord> r;
        return r;
    }
};

}  // namespace testsupport

#endif
