// Server-Sent Events of `fpdscan serve`: the messages, and the bounded queue of each client.
// A client that does not read fills its queue; further events for it are dropped (and
// counted) rather than held in memory or waited for, so it holds up neither the scan loop
// nor the other clients. The first message of a stream, the snapshot, is always queued.
#ifndef FPDSCAN_TOOLS_FPDSCAN_SERVE_SSE_H
#define FPDSCAN_TOOLS_FPDSCAN_SERVE_SSE_H

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace fpdcli {

constexpr std::size_t kMaxQueuedEvents = 256;
constexpr std::size_t kMaxQueuedEventBytes = 4 * 1024 * 1024;

using EventMessage = std::shared_ptr<const std::string>;

// "event: <name>\ndata: <data>\n\n"; `data` holds no line end (the JSON here never does).
EventMessage MakeEventMessage(const std::string& name, const std::string& data);

class EventQueue {
public:
    // Queues `message` unless the queue is full; `force` queues it anyway.
    bool Push(EventMessage message, bool force = false);
    bool Empty() const { return m_messages.empty(); }
    const EventMessage& Front() const { return m_messages.front(); }
    void Pop();

private:
    std::deque<EventMessage> m_messages;
    std::size_t m_bytes = 0;
};

}  // namespace fpdcli

#endif
