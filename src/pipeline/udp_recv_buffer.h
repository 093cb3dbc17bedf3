// The receive ring between the I/O thread, its one writer, and the drain, its one reader: a
// fixed array of slots, each holding one datagram with its sender's address text and port.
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
#ifndef FPDSCAN_PIPELINE_UDP_RECV_BUFFER_H
#define FPDSCAN_PIPELINE_UDP_RECV_BUFFER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pipeline/ipv4_address_text.h"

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
class CUdpRecvBuffer {
    static_assert(SlotCapacity > 0 && SlotCapacity <= 0xFFFF, "a slot length fits 16 bits");
    static_assert(SlotCapacity % 2 == 0, "an even capacity leaves no padding in a slot");
    static_assert(SlotCount > 0, "a ring has at least one slot");

public:
    using RecvSlot = RecvSlotT<SlotCapacity>;

    static constexpr uint32_t kSlotCapacity = SlotCapacity;
    static constexpr uint32_t kAddressSize = sizeof(RecvSlot::address);

    // Makes an empty ring and marks every slot as never filled; the rest of each slot is
    // left uninitialised.
    CUdpRecvBuffer() : CUdpRecvBuffer(ZeroedStorage{}) {
        for (uint32_t i = 0; i < SlotCount; ++i) m_slots[i].length = 0;
    }

    // Makes an empty ring without writing any slot, for storage that the caller guarantees
    // to be zero-filled, where every slot already reads as never filled. A large block from
    // calloc is such storage and stays unmapped until a slot is first used, so an idle ring
    // costs almost no resident memory.
    explicit CUdpRecvBuffer(ZeroedStorage)
        : m_capacity(SlotCount), m_readIndex(0), m_writeIndex(0), m_readCount(0),
          m_writeCount(0) {}

    CUdpRecvBuffer(const CUdpRecvBuffer&) = delete;
    CUdpRecvBuffer& operator=(const CUdpRecvBuffer&) = delete;
    virtual ~CUdpRecvBuffer() = default;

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

    RecvSlot m_slots[SlotCount];
    const uint32_t m_capacity;
    uint32_t m_readIndex;   // the reader's alone
    uint32_t m_writeIndex;  // the writer's alone
    std::atomic<uint32_t> m_readCount;
    std::atomic<uint32_t> m_writeCount;

    static_assert(std::atomic<uint32_t>::is_always_lock_free, "a count is one plain word");
};

#endif
