/*
 * Frames events and keeps each queue's byte total equal to the sizes of its messages, added in
 * Push and removed in Pop.
 */
#include "serve_sse.h"

namespace fpdcli {

EventMessage MakeEventMessage(const std::string& name, const std::string& data) {
    return std::make_shared<const std::string>("event: " + name + "\ndata: " + data + "\n\n");
}

bool EventQueue::Push(EventMessage message, bool force) {
    if (!force && (m_messages.size() >= kMaxQueuedEvents ||
                   m_bytes + message->size() > kMaxQueuedEventBytes))
        return false;
    m_bytes += message->size();
    m_messages.push_back(std::move(message));
    return true;
}

void EventQueue::Pop() {
    // The queue must not be empty: front() is undefined then.
    m_bytes -= m_messages.front()->size();
    m_messages.pop_front();
}

}  // namespace fpdcli
