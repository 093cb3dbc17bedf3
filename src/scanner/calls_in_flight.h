// CallsInFlight counts the interface calls that are running on one scanner, so that the
// scanner's destruction can wait until they have returned, and turns away calls that begin
// once the destruction has begun.
//
// Admission and closing pair up as sequentially consistent operations: a call raises the
// count and then reads the closing flag; the destruction sets the flag and then reads the
// count. Either the call sees the flag and leaves, or the destruction sees the call and waits
// for it. The normal path costs one atomic increment, one load and one decrement per call.
#ifndef FPDSCAN_SCANNER_CALLS_IN_FLIGHT_H
#define FPDSCAN_SCANNER_CALLS_IN_FLIGHT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class CallsInFlight {
public:
    // One admitted call for the lifetime of the object; Admitted() is false when the
    // destruction had begun already, and the call then does nothing.
    class Entry {
    public:
        explicit Entry(CallsInFlight& calls) : m_calls(calls), m_admitted(calls.Enter()) {}
        ~Entry() {
            if (m_admitted) m_calls.Leave();
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        bool Admitted() const { return m_admitted; }

    private:
        CallsInFlight& m_calls;
        const bool m_admitted;
    };

    // From now on no call is admitted.
    void Close() { m_closing.store(true); }

    // Sequentially consistent, so that a flag raised before it pairs with Close as admission does.
    bool Closing() const { return m_closing.load(); }

    // Waits until every admitted call has returned but the `own` calls of the waiting thread
    // itself (a destroy from inside a call's callback). Call after Close.
    void WaitUntilIdle(uint32_t own = 0) const {
        while (m_count.load() > own) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    bool Enter() {
        m_count.fetch_add(1);
        if (!m_closing.load()) return true;
        Leave();
        return false;
    }
    void Leave() { m_count.fetch_sub(1, std::memory_order_release); }

    std::atomic<uint32_t> m_count{0};
    std::atomic<bool> m_closing{false};
};

#endif
