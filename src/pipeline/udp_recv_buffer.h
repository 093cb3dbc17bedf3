// The receive ring between the I/O thread, its one writer, and the drain, its one reader: a
// fixed array of slots, each holding one datagram with its sender's address text and port.
// CUdpRecvRing works over slot storage that its owner provides, so the slots may lie in a
// block of their own that is never touched while the ring is idle; CUdpRecvBuffer is the
// same ring with the slots inside the object.
// Nothing stored is ever overwritten; a datagram that finds the ring full is refused and
// lost. Neither side takes a lock or waits for the other, and nothing is allocated.
//
// Two counts are the only synchronisation. The writer fills a slot and then publishes it by
// a release store of m_writeCount; the reader reads m_writeCount with acquire before it
// reads the slot. The reader releases a slot by a release store of m_readCount once it is
// done with it; the writer's fullness test reads m_readCount with acquire, so a slot is
// never refilled while the reader still uses it. Each count has a single writer, so a plain
// load, add and store is enough. The counts wrap modulo 2^32; the fill level is their
// difference, and the indices are separate words that never depend on the counts.
//
// Memory returns to idle: once the ring has stayed empty for a whole drain period, the reader
// gives the pages of consumed slots back to the system (they read as zero again, like fresh
// storage) and maps the pages of the next few slots that the writer will fill, so that the
// next burst does not start on unmapped pages. While it gives back a stretch of pages the
// reader announces it, and the writer, which announces the slot it is about to fill, never
// fills a slot inside it: a seq_cst store and load on each side make sure that either the
// reader sees the writer's slot and leaves that stretch alone, or the writer sees the
// stretch and refuses the datagram as if the ring were full. The reader gives pages back in
// stretches that begin next to the writer's position and moves away from it, and stops when
// the writer comes near, so the refusal is only reached if the reader stalls mid-stretch.
#ifndef FPDSCAN_PIPELINE_UDP_RECV_BUFFER_H
#define FPDSCAN_PIPELINE_UDP_RECV_BUFFER_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pipeline/ipv4_address_text.h"
#include "platform/page_release.h"

// One stored datagram: its bytes, their count, the sender's dotted-decimal address padded
// with NUL bytes (at most 15 characters, so always terminated) and the sender's port in host
// byte order. A length of 0 means that the slot has never been filled.
template <uint32_t SlotCapacity>
struct RecvSlotT {
    unsigned char data[SlotCapacity];
    uint16_t length;
    char address[16];
    uint16_t port;
};

static_assert(sizeof(RecvSlotT<1472>) == 1492, "a slot is 1492 bytes without padding");
static_assert(offsetof(RecvSlotT<1472>, length) == 1472, "length follows the data");
static_assert(offsetof(RecvSlotT<1472>, address) == 1474, "address follows length");
static_assert(offsetof(RecvSlotT<1472>, port) == 1490, "port follows address");

// Tag for the constructor of a ring whose storage the caller guarantees to be zero-filled.
struct ZeroedStorage {
    explicit ZeroedStorage() = default;
};

template <uint32_t SlotCapacity, uint32_t SlotCount>
class CUdpRecvRing {
    static_assert(SlotCapacity > 0 && SlotCapacity <= 0xFFFF, "a slot length fits 16 bits");
    static_assert(SlotCapacity % 2 == 0, "an even capacity leaves no padding in a slot");
    static_assert(SlotCount > 0, "a ring has at least one slot");

public:
    using RecvSlot = RecvSlotT<SlotCapacity>;

    static constexpr uint32_t kSlotCapacity = SlotCapacity;
    static constexpr uint32_t kSlotCount = SlotCount;
    static constexpr uint32_t kAddressSize = sizeof(RecvSlot::address);

    // Makes an empty ring over the SlotCount slots at `slots`, which stay the owner's and must
    // outlive the ring, and writes none of them: the storage must be zero-filled, so that every
    // slot reads as never filled. Fresh pages from the system are such storage and stay
    // unmapped until a slot is first used, so an idle ring costs almost no resident memory.
    CUdpRecvRing(RecvSlot* slots, ZeroedStorage)
        : m_slots(slots), m_capacity(SlotCount), m_readIndex(0), m_writeIndex(0), m_readCount(0),
          m_writeCount(0), m_writerSlot(0), m_releasing(false), m_releaseFirst(0),
          m_releaseLast(0), m_releasedCount(0), m_lastPassWriteCount(0) {}

    CUdpRecvRing(const CUdpRecvRing&) = delete;
    CUdpRecvRing& operator=(const CUdpRecvRing&) = delete;
    virtual ~CUdpRecvRing() = default;

    // Writer: stores a copy of the datagram `data` (`length` bytes) with the sender's address
    // text and port in the next free slot and publishes it to the reader. Returns `length`,
    // or 0 with nothing changed when `data` is null, `length` is 0 or above the slot
    // capacity, or the ring is full. An address text longer than 15 characters is cut to 15;
    // a null address is stored as empty text.
    uint32_t Push(const void* data, uint32_t length, const char* address, uint16_t port) {
        RecvSlot* slot = BeginPush(data, length);
        if (slot == nullptr) return 0;
        // The last byte always stays NUL, so the reader finds a terminated text whatever the
        // caller passed.
        uint32_t i = 0;
        if (address != nullptr)
            for (; i + 1 < kAddressSize && address[i] != '\0'; ++i) slot->address[i] = address[i];
        for (; i < kAddressSize; ++i) slot->address[i] = '\0';
        return FinishPush(slot, length, port);
    }

    // Writer: Push for a sender given as four IPv4 octets (network order), whose text is
    // written straight into the slot.
    uint32_t PushFromIPv4(const void* data, uint32_t length, const unsigned char* octets,
                          uint16_t port) {
        RecvSlot* slot = BeginPush(data, length);
        if (slot == nullptr) return 0;
        WriteIPv4Text(octets, slot->address);
        return FinishPush(slot, length, port);
    }

    // Writer: true when every slot holds an unread datagram. Reads the reader's count with
    // acquire, so a slot seen as free is one the reader has finished with.
    bool IsFull() const {
        return m_writeCount.load(std::memory_order_relaxed) -
                   m_readCount.load(std::memory_order_acquire) >=
               m_capacity;
    }

    // Reader: the oldest unread slot, or null when the ring is empty. The slot stays valid
    // and unchanged until Consume.
    const RecvSlot* Front() const {
        if (m_writeCount.load(std::memory_order_acquire) ==
            m_readCount.load(std::memory_order_relaxed))
            return nullptr;
        return &m_slots[m_readIndex];
    }

    // Reader: hands the slot returned by Front back to the writer and moves to the next one.
    // Does nothing when the ring is empty, so the counts can never cross.
    void Consume() {
        const uint32_t read = m_readCount.load(std::memory_order_relaxed);
        if (m_writeCount.load(std::memory_order_acquire) == read) return;
        // Releases the slot only now that the reader is done with it.
        m_readCount.store(read + 1, std::memory_order_release);
        m_readIndex = (m_readIndex + 1) % m_capacity;
    }

    // Number of unread datagrams. Exact on either side's thread; from any other thread, a
    // value that was true at some moment during the call.
    uint32_t FillLevel() const {
        const uint32_t read = m_readCount.load(std::memory_order_acquire);
        return m_writeCount.load(std::memory_order_acquire) - read;
    }

    uint32_t Capacity() const { return m_capacity; }

    // Writer: the index of the slot that the next Push fills, for facts that the owner keeps
    // beside the ring, one per slot, written before the Push that publishes them.
    uint32_t WriteIndex() const { return m_writeIndex; }
    // Reader: the index of the slot that Front returns.
    uint32_t ReadIndex() const { return m_readIndex; }

    // Reader, at the end of a drain pass: when the ring is empty and nothing was stored since
    // the previous call, gives back the pages of the slots consumed since the last release.
    void ReleaseIdlePages() {
        const uint32_t written = m_writeCount.load(std::memory_order_acquire);
        const bool idle = written == m_readCount.load(std::memory_order_relaxed) &&
                          written == m_lastPassWriteCount;
        m_lastPassWriteCount = written;
        if (idle) ReleaseConsumedPages();
    }

    // Reader: gives back the whole pages of the slots consumed since the last release, except
    // the pages of the WarmSlots() slots from the read position on, which the writer fills
    // next once the ring is empty; those are mapped instead. Safe while the writer runs.
    void ReleaseConsumedPages() {
        const uint32_t read = m_readCount.load(std::memory_order_relaxed);
        const uint32_t fill = m_writeCount.load(std::memory_order_acquire) - read;
        // Only free slots, and not the first WarmSlots() of them, which the writer fills next.
        const uint32_t free = m_capacity - fill;
        const uint32_t releasable = free > WarmSlots() ? free - WarmSlots() : 0;
        const uint32_t released = std::min(read - m_releasedCount, releasable);
        m_releasedCount = read - released;
        if (released > 0) {
            // The consumed stretch [first, m_readIndex), cyclic; the writer reaches `first`
            // first.
            const uint32_t first = (m_readIndex + (m_capacity - released)) % m_capacity;
            const uint32_t tail = std::min(released, m_capacity - first);
            bool done = ReleaseSlotRange(first, tail);
            if (done && tail < released) done = ReleaseSlotRange(0, released - tail);
            if (done) m_releasedCount = read;
        }
        if (released == 0) return;
        // An idle ring that never took traffic keeps costing nothing.
        const uint32_t writeIndex = (m_readIndex + fill) % m_capacity;
        const uint32_t warm = std::min(WarmSlots(), m_capacity - writeIndex);
        libutil::platform::PrefaultPages(&m_slots[writeIndex], warm * sizeof(RecvSlot));
        if (warm < WarmSlots())
            libutil::platform::PrefaultPages(&m_slots[0], (WarmSlots() - warm) * sizeof(RecvSlot));
    }

    // Slots next to the write position whose pages are kept when the ring is idle.
    uint32_t WarmSlots() const { return std::min(kWarmSlots, m_capacity / 2); }

    // Slot `index` (below Capacity) as it lies in storage, for inspection when neither side
    // runs; a slot that was never filled may hold anything but a length of 0.
    const RecvSlot& SlotAt(uint32_t index) const { return m_slots[index]; }

    // Test seam: on an empty ring, with neither side running, sets both counts to `count`
    // and keeps the indices, so that the wrap of the counts at 2^32 can be reached without
    // 2^32 datagrams. Returns false, changing nothing, when the ring is not empty.
    bool StartCountsAt(uint32_t count) {
        if (m_writeCount.load(std::memory_order_relaxed) !=
            m_readCount.load(std::memory_order_relaxed))
            return false;
        m_readCount.store(count, std::memory_order_relaxed);
        m_writeCount.store(count, std::memory_order_relaxed);
        return true;
    }

private:
    static_assert(kAddressSize == kIPv4TextFieldSize, "the address field holds any IPv4 text");

    // The slot that takes the datagram, with its bytes and length written, or null when the
    // datagram is refused.
    RecvSlot* BeginPush(const void* data, uint32_t length) {
        if (data == nullptr || length == 0 || length > SlotCapacity) return nullptr;
        if (IsFull()) return nullptr;
        // Pairs with the reader's announcement in ReleaseSlotRange.
        m_writerSlot.store(m_writeIndex, std::memory_order_seq_cst);
        if (m_releasing.load(std::memory_order_seq_cst) &&
            InCyclicRange(m_writeIndex, m_releaseFirst.load(std::memory_order_acquire),
                          m_releaseLast.load(std::memory_order_acquire)))
            return nullptr;
        RecvSlot* slot = &m_slots[m_writeIndex];
        std::memcpy(slot->data, data, length);
        slot->length = static_cast<uint16_t>(length);
        return slot;
    }

    uint32_t FinishPush(RecvSlot* slot, uint32_t length, uint16_t port) {
        slot->port = port;
        // Publishes the slot's four fields to the reader's acquire load in Front.
        m_writeCount.store(m_writeCount.load(std::memory_order_relaxed) + 1,
                           std::memory_order_release);
        m_writeIndex = (m_writeIndex + 1) % m_capacity;
        return length;
    }

    // Pages are given back in stretches of this size, each announced to the writer.
    static constexpr std::size_t kReleaseStretchBytes = 256 * 1024;
    static constexpr uint32_t kWarmSlots = 256;
    // A stretch is left alone when the writer is this close to it.
    static constexpr uint32_t kWriterMargin = 64;

    // True when `index` lies in the cyclic range of slots from `first` to `last`, both in.
    bool InCyclicRange(uint32_t index, uint32_t first, uint32_t last) const {
        return (index + m_capacity - first) % m_capacity <= (last + m_capacity - first) % m_capacity;
    }

    // Reader: gives back the pages that lie wholly inside slots [first, first + count), which
    // are consumed and do not wrap, stretch by stretch from `first` on. Returns false when it
    // stopped early because the writer came near.
    bool ReleaseSlotRange(uint32_t first, uint32_t count) {
        const auto base = reinterpret_cast<std::uintptr_t>(&m_slots[0]);
        const libutil::platform::WholePages pages = libutil::platform::WholePagesWithin(
            &m_slots[first], count * sizeof(RecvSlot), libutil::platform::PageSize());
        const std::uintptr_t end = pages.to;
        for (std::uintptr_t at = pages.from; at < end; at += kReleaseStretchBytes) {
            const std::uintptr_t stop = std::min<std::uintptr_t>(end, at + kReleaseStretchBytes);
            const auto firstSlot = static_cast<uint32_t>((at - base) / sizeof(RecvSlot));
            const auto lastSlot = static_cast<uint32_t>((stop - 1 - base) / sizeof(RecvSlot));
            // Release, so that a writer that reads the next stretch's bounds also sees this
            // stretch's pages given back already.
            m_releaseFirst.store(firstSlot, std::memory_order_release);
            m_releaseLast.store(lastSlot, std::memory_order_release);
            m_releasing.store(true, std::memory_order_seq_cst);
            const uint32_t writer = m_writerSlot.load(std::memory_order_seq_cst);
            const uint32_t margin = std::min(kWriterMargin, WarmSlots() / 2);
            const uint32_t guardFirst = (firstSlot + m_capacity - margin) % m_capacity;
            // The writer may also have filled its way through the stretch before it was
            // announced, up to the reader: the unread slots, which begin at the read position,
            // then reach the guard. Its slot seen above orders this load after those pushes.
            const uint32_t unread = m_writeCount.load(std::memory_order_acquire) -
                                    m_readCount.load(std::memory_order_relaxed);
            const uint32_t toGuard = (guardFirst + m_capacity - m_readIndex) % m_capacity;
            const bool writerNear = InCyclicRange(writer, guardFirst, lastSlot) || unread > toGuard;
            if (!writerNear)
                libutil::platform::ReleasePages(reinterpret_cast<void*>(at), stop - at);
            m_releasing.store(false, std::memory_order_release);
            if (writerNear) return false;
        }
        return true;
    }

    RecvSlot* const m_slots;
    const uint32_t m_capacity;
    uint32_t m_readIndex;   // the reader's alone
    uint32_t m_writeIndex;  // the writer's alone
    std::atomic<uint32_t> m_readCount;
    std::atomic<uint32_t> m_writeCount;
    // Page release: the slot the writer fills now or filled last, and the reader's
    // announcement of the slots whose pages it is giving back.
    std::atomic<uint32_t> m_writerSlot;
    std::atomic<bool> m_releasing;
    std::atomic<uint32_t> m_releaseFirst;
    std::atomic<uint32_t> m_releaseLast;
    uint32_t m_releasedCount;       // the reader's alone: consumed count of the last release
    uint32_t m_lastPassWriteCount;  // the reader's alone: write count at the previous pass end

    static_assert(std::atomic<uint32_t>::is_always_lock_free, "a count is one plain word");
};

// The ring with its slots inside the object.
template <uint32_t SlotCapacity, uint32_t SlotCount>
class CUdpRecvBuffer : public CUdpRecvRing<SlotCapacity, SlotCount> {
    using Base = CUdpRecvRing<SlotCapacity, SlotCount>;

public:
    using typename Base::RecvSlot;

    // Makes an empty ring and marks every slot as never filled; the rest of each slot is
    // left uninitialised.
    CUdpRecvBuffer() : Base(m_storage, ZeroedStorage{}) {
        for (uint32_t i = 0; i < SlotCount; ++i) m_storage[i].length = 0;
    }

    // Makes an empty ring without writing any slot, for storage that the caller guarantees
    // to be zero-filled, where every slot already reads as never filled. A large block from
    // calloc is such storage and stays unmapped until a slot is first used.
    explicit CUdpRecvBuffer(ZeroedStorage) : Base(m_storage, ZeroedStorage{}) {}

private:
    // Only its address is taken before it is constructed; no slot is read before a push.
    RecvSlot m_storage[SlotCount];
};

#endif
