#include "transport/reply_sharing.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/interface_description.h"

namespace reply_sharing {

namespace {

// Constant-initialised and trivially destroyed, so that a take may test it at any time, also
// while static objects are being destroyed at exit.
std::atomic<int> g_listed{0};

struct List {
    std::mutex lock;
    std::vector<Member*> members;
};

// Never destroyed: a scanner may be destroyed after the static objects at exit.
List& TheList() {
    static List* const list = new List;
    return *list;
}

}  // namespace

bool Active() { return g_listed.load(std::memory_order_acquire) > 1; }

namespace {

struct LocalAddresses {
    std::mutex lock;
    std::vector<uint32_t> addresses;  // host order
    std::chrono::steady_clock::time_point readAt{};
    bool read = false;
};

LocalAddresses& TheLocalAddresses() {
    static LocalAddresses* const local = new LocalAddresses;
    return *local;
}

bool Contains(const std::vector<uint32_t>& addresses, uint32_t address) {
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

// Reads the machine's addresses; true when `address` is one of them.
bool ReadLocalAddresses(uint32_t address) {
    std::vector<uint32_t> fresh;
    try {
        std::vector<libutil::platform::InterfaceDescription> interfaces;
        if (libutil::platform::DescribeInterfaces(&interfaces))
            for (const auto& entry : interfaces)
                for (const auto& a : entry.addresses) fresh.push_back(a.address);
    } catch (const std::exception&) {
        fresh.clear();
    }
    const bool found = Contains(fresh, address);
    LocalAddresses& local = TheLocalAddresses();
    std::lock_guard<std::mutex> lock(local.lock);
    local.addresses.swap(fresh);
    local.read = true;
    local.readAt = std::chrono::steady_clock::now();
    return found;
}

}  // namespace

bool IsLocalAddress(const unsigned char* destination) {
    const uint32_t address = static_cast<uint32_t>(destination[0]) << 24 |
                             static_cast<uint32_t>(destination[1]) << 16 |
                             static_cast<uint32_t>(destination[2]) << 8 | destination[3];
    if (address == 0xFFFFFFFFu) return false;
    LocalAddresses& local = TheLocalAddresses();
    {
        std::lock_guard<std::mutex> lock(local.lock);
        if (Contains(local.addresses, address)) return true;
        // A miss is mostly a broadcast; an address added since the last read shows within a
        // second. The one thread that reads does so outside the lock, so no other waits for it.
        const auto now = std::chrono::steady_clock::now();
        if (local.read && now - local.readAt < std::chrono::seconds(1)) return false;
        local.read = true;
        local.readAt = now;
    }
    return ReadLocalAddresses(address);
}

// What one member's I/O service runs: it stores the copy, once. Asio may copy the handler;
// the last copy to go counts the datagrams off the member's waiting total, whether the copy
// was stored or discarded with the service's queue.
struct Delivery {
    struct Waiting {
        Waiting(Member* m, uint32_t n) : member(m), count(n) {}
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        ~Waiting() { member->m_waiting.fetch_sub(count, std::memory_order_relaxed); }

        Member* const member;
        const uint32_t count;
    };

    Member* member;
    std::shared_ptr<const SharedDatagrams> datagrams;
    std::shared_ptr<Waiting> waiting;

    void operator()() const { member->m_store(member->m_owner, *datagrams); }
};

void Member::Join(boost::asio::io_service& ioService, void* owner, Store store) {
    // Sharing begins: the machine's addresses are read here, on the host's thread, rather
    // than by an I/O thread on its first datagram. A lone scanner does not pay for it.
    if (g_listed.load(std::memory_order_acquire) > 0) ReadLocalAddresses(0);
    List& list = TheList();
    std::lock_guard<std::mutex> lock(list.lock);
    if (m_listed) return;
    m_ioService = &ioService;
    m_owner = owner;
    m_store = store;
    try {
        list.members.push_back(this);
    } catch (const std::exception&) {
        return;  // the scanner works alone
    }
    m_listed = true;
    g_listed.fetch_add(1, std::memory_order_release);
}

void Member::Leave() {
    List& list = TheList();
    std::lock_guard<std::mutex> lock(list.lock);
    if (!m_listed) return;
    list.members.erase(std::find(list.members.begin(), list.members.end(), this));
    m_listed = false;
    g_listed.fetch_sub(1, std::memory_order_release);
}

void Member::Share(const libutil::platform::BatchDatagram* const* list, int count) {
    if (count <= 0) return;
    try {
        // One copy for all the others, made before the lock is taken.
        auto shared = std::make_shared<SharedDatagrams>();
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) total += list[i]->length;
        shared->datagrams.resize(static_cast<std::size_t>(count));
        shared->bytes.resize(total);
        uint32_t offset = 0;
        for (int i = 0; i < count; ++i) {
            const libutil::platform::BatchDatagram& d = *list[i];
            SharedDatagrams::Datagram& copy = shared->datagrams[static_cast<std::size_t>(i)];
            copy.offset = offset;
            copy.length = static_cast<uint16_t>(d.length);
            copy.port = d.port;
            std::memcpy(copy.octets, d.octets, 4);
            copy.arrival = d.arrival;
            std::memcpy(shared->bytes.data() + offset, d.buffer, d.length);
            offset += static_cast<uint32_t>(d.length);
        }
        const std::shared_ptr<const SharedDatagrams> datagrams = std::move(shared);
        const auto n = static_cast<uint32_t>(count);

        List& members = TheList();
        std::lock_guard<std::mutex> lock(members.lock);
        for (Member* other : members.members) {
            if (other == this) continue;
            if (other->m_waiting.load(std::memory_order_relaxed) + n > kMaxWaiting) continue;
            other->m_waiting.fetch_add(n, std::memory_order_relaxed);
            std::shared_ptr<Delivery::Waiting> waiting;
            try {
                waiting = std::make_shared<Delivery::Waiting>(other, n);
            } catch (const std::exception&) {
                other->m_waiting.fetch_sub(n, std::memory_order_relaxed);
                continue;
            }
            other->m_ioService->post(Delivery{other, datagrams, std::move(waiting)});
        }
    } catch (const std::exception&) {
        // Memory ran out: the copies not posted yet are lost, as a full ring loses them.
    }
}

}  // namespace reply_sharing
