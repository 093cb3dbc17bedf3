/*
 * Checks a fixed-capacity datagram ring in which one side pushes bytes with a sender address and
 * port, and the other looks at the oldest slot and then releases it. The single-threaded tests
 * push known contents, inspect the slots through Front and SlotAt, and follow the fill level
 * through full, empty and wrapped states. The threaded tests share one helper that rebuilds the
 * expected datagram from its number on the reading side. Front has to be used before Consume,
 * because Consume hands the slot back to the writer. Large rings are built in raw heap storage,
 * where zero-filled memory and given-back pages can be observed.
 */
#include "pipeline/udp_recv_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using SmallRing = CUdpRecvBuffer<16, 4>;
using WideRing = CUdpRecvBuffer<1472, 4>;
using RealRing = CUdpRecvBuffer<1472, 64000>;

// Byte i is seed * 31 + i cut to 8 bits: seed 7 starts at 217 and wraps to 0 at index 39, so
// neighbouring bytes differ and a shifted copy is noticed.
std::vector<unsigned char> Pattern(uint32_t seed, uint32_t length) {
    std::vector<unsigned char> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(seed * 31 + i);
    return bytes;
}

// A heap block for a ring, released with free; the ring inside is destroyed first.
template <class Ring>
struct RingBlock {
    // Must come from malloc or calloc, since the destructor frees it. It stays null if nothing was
    // allocated, and free accepts that.
    void* storage = nullptr;
    Ring* ring = nullptr;
    ~RingBlock() {
        // The ring was made by placement new, so its destructor has to be called by hand. The
        // pointer is still null when a test stops at a failed allocation check.
        if (ring != nullptr) ring->~Ring();
        std::free(storage);
    }
};

// A writer thread pushes datagrams 0 to count - 1, each made by fill(i, bytes, address) (which
// returns its length; the port is i), while this thread reads them: every datagram must
// arrive once, in order, with its bytes, address and port intact. The reader calls
// readerStep(received, empty) after each datagram it consumed and whenever it found the
// ring empty.
template <class Ring, class Fill, class ReaderStep>
void PassEveryDatagramBetweenThreads(Ring& ring, uint32_t count, Fill fill,
                                     ReaderStep readerStep) {
    constexpr uint32_t kCapacity = Ring::kSlotCapacity;
    // Both threads share this limit, so a lost datagram ends in failed expectations instead of an
    // endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool writerTimedOut = false;
    std::thread writer([&] {
        std::vector<unsigned char> bytes(kCapacity);
        char address[16];
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t length = fill(i, bytes.data(), address);
            // A return of 0 is taken as a full ring and retried with the same datagram. Therefore
            // fill must give a length from 1 to kCapacity, or the loop would spin until the
            // deadline. The port keeps the low 16 bits of i: datagram 65536 carries port 0.
            while (ring.Push(bytes.data(), length, address, static_cast<uint16_t>(i)) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    // A plain bool is enough because the reader looks at it only after join.
                    writerTimedOut = true;
                    return;
                }
                std::this_thread::yield();
            }
        }
    });
    uint32_t received = 0;
    uint32_t corrupted = 0;
    std::vector<unsigned char> expected(kCapacity);
    char expectedAddress[16];
    while (received < count && std::chrono::steady_clock::now() <= deadline) {
        const typename Ring::RecvSlot* slot = ring.Front();
        if (slot == nullptr) {
            readerStep(received, true);
            std::this_thread::yield();
            continue;
        }
        // The expected datagram is rebuilt from the count received so far, so a lost or repeated
        // one makes those after it mismatch. Both threads may be inside fill at once; it must
        // depend on its arguments alone.
        const uint32_t length = fill(received, expected.data(), expectedAddress);
        if (slot->length != length || std::memcmp(slot->data, expected.data(), length) != 0 ||
            std::strcmp(slot->address, expectedAddress) != 0 ||
            slot->port != static_cast<uint16_t>(received))
            ++corrupted;
        // Comes after the comparison: from here on the writer may overwrite the slot that was
        // being read.
        ring.Consume();
        readerStep(++received, false);
    }
    // The writer cannot hang here. If the reader gave up at the deadline, the writer either
    // finishes its count or meets a full ring, sees the same deadline passed and returns.
    writer.join();
    EXPECT_FALSE(writerTimedOut);
    EXPECT_EQ(received, count);
    EXPECT_EQ(corrupted, 0u);
    // A datagram stored twice at the end would still be waiting here.
    EXPECT_EQ(ring.Front(), nullptr);
}

TEST(UdpRecvBufferTest, PushStoresUpToSlotCapacityAndRefusesTheRest) {
    // One byte more than a slot holds, so the 1473 case is refused for its length while real bytes
    // stand behind it. The 0xFFFFFFFF case has no such bytes behind it and must be refused before
    // anything is copied.
    const std::vector<unsigned char> bytes = Pattern(7, 1473);
    struct Case {
        const char* name;
        bool nullData;
        uint32_t length;
        // Serves as both the return value of Push and the stored length; 0 stands for a refused
        // datagram.
        uint32_t expected;
    };
    const Case cases[] = {
        {"null data", true, 10, 0},   {"zero length", false, 0, 0},
        {"one too many", false, 1473, 0}, {"exactly full slot", false, 1472, 1472},
        {"one byte", false, 1, 1},    {"huge length", false, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ring for each case makes slot 0 the one a successful push fills.
        WideRing ring;
        const uint32_t stored =
            ring.Push(c.nullData ? nullptr : bytes.data(), c.length, "10.77.0.9", 27888);
        EXPECT_EQ(stored, c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(ring.Front(), nullptr);
            EXPECT_EQ(ring.FillLevel(), 0u);
            // Plain construction set this length to 0, and a refused push must leave it so.
            EXPECT_EQ(ring.SlotAt(0).length, 0);
            continue;
        }
        const WideRing::RecvSlot* slot = ring.Front();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot, &ring.SlotAt(0));
        EXPECT_EQ(slot->length, c.expected);
        EXPECT_EQ(std::memcmp(slot->data, bytes.data(), c.expected), 0);
        EXPECT_STREQ(slot->address, "10.77.0.9");
        EXPECT_EQ(slot->port, 27888);
    }
}

TEST(UdpRecvBufferTest, AddressTextIsNulPaddedAndAlwaysTerminated) {
    struct Case {
        const char* name;
        const char* address;
        // Initializers shorter than 16 are filled up with zeros, so the whole field, padding
        // included, is spelled out for each case.
        char expected[16];
    };
    const Case cases[] = {
        {"15 characters", "255.255.255.255",
         {'2', '5', '5', '.', '2', '5', '5', '.', '2', '5', '5', '.', '2', '5', '5', 0}},
        {"short", "10.77.0.1", {'1', '0', '.', '7', '7', '.', '0', '.', '1', 0, 0, 0, 0, 0, 0, 0}},
        {"empty", "", {}},
        {"null", nullptr, {}},
        {"too long", "1234567890abcdefghij",
         {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'a', 'b', 'c', 'd', 'e', 0}},
    };
    const unsigned char byte = 0x42;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A one-slot ring reuses the slot, so the padding must also clear what the longest
        // address left there.
        CUdpRecvBuffer<16, 1> ring;
        ASSERT_EQ(ring.Push(&byte, 1, "192.000.002.123", 1), 1u);
        ring.Consume();
        ASSERT_EQ(ring.Push(&byte, 1, c.address, 4321), 1u);
        const auto* slot = ring.Front();
        ASSERT_NE(slot, nullptr);
        // Compares all 16 bytes; a string comparison would stop at the first NUL and miss
        // leftovers behind it.
        EXPECT_EQ(std::memcmp(slot->address, c.expected, sizeof c.expected), 0);
        EXPECT_EQ(slot->port, 4321);
    }
}

TEST(UdpRecvBufferTest, FullRingRefusesUntilTheReaderFreesTheOldestSlot) {
    SmallRing ring;
    char address[16];
    for (unsigned char i = 0; i < 4; ++i) {
        std::snprintf(address, sizeof address, "10.77.0.%u", i);
        // Slot i ends up with byte i and port 1000 + i, which lets the later checks tell the slots
        // apart.
        ASSERT_EQ(ring.Push(&i, 1, address, static_cast<uint16_t>(1000 + i)), 1u);
    }
    EXPECT_TRUE(ring.IsFull());
    EXPECT_EQ(ring.FillLevel(), 4u);

    // Length, bytes and port all differ from what the four slots hold, so even a partial write by
    // the refused push would show in the loop below.
    const unsigned char refused[2] = {0xEE, 0xEE};
    EXPECT_EQ(ring.Push(refused, 2, "10.77.9.9", 9999), 0u);
    EXPECT_EQ(ring.FillLevel(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ring.SlotAt(i).length, 1);
        EXPECT_EQ(ring.SlotAt(i).data[0], i);
        EXPECT_EQ(ring.SlotAt(i).port, 1000 + i);
    }

    ASSERT_EQ(ring.Front(), &ring.SlotAt(0));
    ring.Consume();
    EXPECT_FALSE(ring.IsFull());
    const unsigned char next = 4;
    ASSERT_EQ(ring.Push(&next, 1, "10.77.0.4", 1004), 1u);
    EXPECT_EQ(ring.SlotAt(0).data[0], 4);  // the slot just freed
    EXPECT_STREQ(ring.SlotAt(0).address, "10.77.0.4");
    EXPECT_TRUE(ring.IsFull());

    // Datagram 0 is gone and 4 sits in slot 0, yet it must come out last: reading goes on from
    // slot 1 through 3 and then wraps to slot 0.
    const uint32_t order[] = {1, 2, 3, 4};
    for (const uint32_t expected : order) {
        const SmallRing::RecvSlot* slot = ring.Front();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->data[0], expected);
        ring.Consume();
    }
    EXPECT_EQ(ring.Front(), nullptr);

    // A Consume on an empty ring must not let the counts cross.
    ring.Consume();
    EXPECT_EQ(ring.FillLevel(), 0u);
    EXPECT_FALSE(ring.IsFull());
    EXPECT_EQ(ring.Push(&next, 1, "10.77.0.5", 1005), 1u);
    EXPECT_EQ(ring.FillLevel(), 1u);
}

TEST(UdpRecvBufferTest, CountsWrapAtTwoToThe32WithoutDisturbingTheRing) {
    struct Case {
        uint32_t indexAdvance;  // datagrams passed through before the counts are moved
        uint32_t startCount;
    };
    // The starts put the wrap at different fill states: from 0xFFFFFFFF the first push reaches 0,
    // from 0xFFFFFFFE the second, and from 0xFFFFFFFC the fourth, just as the ring becomes full.
    // 0u - 4 equals 0xFFFFFFFC too; only the advance differs there.
    const Case cases[] = {{0, 0xFFFFFFFEu}, {3, 0xFFFFFFFFu}, {1, 0xFFFFFFFCu}, {2, 0u - 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "advance " << c.indexAdvance << " start 0x"
                                        << std::hex << c.startCount);
        SmallRing ring;
        unsigned char value = 0;
        for (uint32_t i = 0; i < c.indexAdvance; ++i) {
            ASSERT_EQ(ring.Push(&value, 1, "10.77.0.1", 1), 1u);
            ring.Consume();
        }
        ASSERT_EQ(ring.Push(&value, 1, "10.77.0.1", 1), 1u);
        EXPECT_FALSE(ring.StartCountsAt(c.startCount));  // refused on a ring that holds data
        ring.Consume();
        ASSERT_TRUE(ring.StartCountsAt(c.startCount));
        EXPECT_EQ(ring.Front(), nullptr);
        EXPECT_EQ(ring.FillLevel(), 0u);

        // The read index stays where the advance left it; slots follow cyclically from it.
        const uint32_t first = (c.indexAdvance + 1) % 4;
        uint32_t nextWritten = 0;
        uint32_t nextRead = 0;
        // A round writes and reads 4 + 3 = 7 datagrams, so the next one starts three slots further
        // on, modulo 4. Five rounds pass 35 datagrams, few enough for the one-byte values to stay
        // distinct.
        for (int round = 0; round < 5; ++round) {
            for (int k = 0; k < 4; ++k, ++nextWritten) {
                value = static_cast<unsigned char>(nextWritten);
                ASSERT_EQ(ring.Push(&value, 1, "10.77.0.2", 2), 1u);
            }
            EXPECT_TRUE(ring.IsFull());
            EXPECT_EQ(ring.FillLevel(), 4u);
            // The refused push does not advance nextWritten, so its value must not turn up in the
            // reads that follow.
            EXPECT_EQ(ring.Push(&value, 1, "10.77.0.3", 3), 0u);
            // Take three, leaving one, so the full and empty states fall on shifting slots.
            for (int k = 0; k < 3; ++k, ++nextRead) {
                const SmallRing::RecvSlot* slot = ring.Front();
                ASSERT_NE(slot, nullptr);
                EXPECT_EQ(slot, &ring.SlotAt((first + nextRead) % 4));
                EXPECT_EQ(slot->data[0], static_cast<unsigned char>(nextRead));
                ring.Consume();
            }
            EXPECT_EQ(ring.FillLevel(), 1u);
            EXPECT_FALSE(ring.IsFull());
            // Three more join the one left behind, filling the ring again before all four are
            // read.
            for (int k = 0; k < 3; ++k, ++nextWritten) {
                value = static_cast<unsigned char>(nextWritten);
                ASSERT_EQ(ring.Push(&value, 1, "10.77.0.2", 2), 1u);
            }
            for (int k = 0; k < 4; ++k, ++nextRead) {
                const SmallRing::RecvSlot* slot = ring.Front();
                ASSERT_NE(slot, nullptr);
                EXPECT_EQ(slot, &ring.SlotAt((first + nextRead) % 4));
                EXPECT_EQ(slot->data[0], static_cast<unsigned char>(nextRead));
                ring.Consume();
            }
            EXPECT_EQ(ring.Front(), nullptr);
            EXPECT_EQ(ring.FillLevel(), 0u);
        }
    }
}

TEST(UdpRecvBufferTest, FullSizeRingInZeroFilledHeapStorage) {
    // 1472 data bytes, 16 of address text and two each for length and port make 1492, which leaves
    // no room for padding.
    static_assert(sizeof(RealRing::RecvSlot) == 1492, "slot layout");
    RingBlock<RealRing> block;
    // The ZeroedStorage constructor leaves the slots unwritten, so the zeros have to come from
    // calloc. 64000 slots of 1492 bytes take about 95 MB.
    block.storage = std::calloc(1, sizeof(RealRing));
    ASSERT_NE(block.storage, nullptr);
    block.ring = new (block.storage) RealRing(ZeroedStorage{});
    RealRing& ring = *block.ring;
    EXPECT_EQ(ring.Capacity(), 64000u);
    EXPECT_EQ(ring.Front(), nullptr);
    EXPECT_FALSE(ring.IsFull());

    std::vector<unsigned char> bytes(1472, 0x5A);
    for (uint32_t i = 0; i < 64000; ++i) {
        // The first four bytes carry the datagram's number, which the read loop below takes out
        // again to check the order.
        std::memcpy(bytes.data(), &i, sizeof i);
        ASSERT_EQ(ring.Push(bytes.data(), 1472, "10.77.255.254", 27888), 1472u) << i;
    }
    EXPECT_TRUE(ring.IsFull());
    EXPECT_EQ(ring.FillLevel(), 64000u);
    // A single byte is refused as well: room is counted in slots, not in bytes.
    EXPECT_EQ(ring.Push(bytes.data(), 1, "10.77.0.1", 1), 0u);

    ring.Consume();
    // Numbers 0 to 63999 are stored and 0 has been consumed. This one takes slot 0, so the reader
    // must see 1 to 64000 without a break across the end of the array.
    const uint32_t last = 64000;
    std::memcpy(bytes.data(), &last, sizeof last);
    ASSERT_EQ(ring.Push(bytes.data(), 1472, "10.77.0.1", 1), 1472u);
    EXPECT_EQ(ring.SlotAt(0).port, 1);

    for (uint32_t expected = 1; expected <= 64000; ++expected) {
        const RealRing::RecvSlot* slot = ring.Front();
        ASSERT_NE(slot, nullptr) << expected;
        uint32_t value = 0;
        std::memcpy(&value, slot->data, sizeof value);
        ASSERT_EQ(value, expected);
        ASSERT_EQ(slot->length, 1472);
        ring.Consume();
    }
    EXPECT_EQ(ring.Front(), nullptr);
}

TEST(UdpRecvBufferTest, PlainConstructionMarksSlotsEmptyAndZeroedConstructionWritesNone) {
    struct Case {
        const char* name;
        bool zeroed;
        // 0xA5A5 is two untouched fill bytes read as one length.
        uint16_t expectedLength;  // of every slot over storage filled with 0xA5
    };
    const Case cases[] = {{"plain", false, 0}, {"zeroed storage", true, 0xA5A5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RingBlock<RealRing> block;
        block.storage = std::malloc(sizeof(RealRing));
        ASSERT_NE(block.storage, nullptr);
        std::memset(block.storage, 0xA5, sizeof(RealRing));
        block.ring = c.zeroed ? new (block.storage) RealRing(ZeroedStorage{})
                              : new (block.storage) RealRing();
        EXPECT_EQ(block.ring->Front(), nullptr);
        uint32_t mismatches = 0;
        for (uint32_t i = 0; i < block.ring->Capacity(); ++i) {
            const RealRing::RecvSlot& slot = block.ring->SlotAt(i);
            // The data and address bytes must keep the fill in both cases: plain construction
            // resets the length of a slot and leaves these alone.
            if (slot.length != c.expectedLength || slot.data[0] != 0xA5 ||
                static_cast<unsigned char>(slot.address[15]) != 0xA5)
                ++mismatches;
        }
        // Counting first gives one failure message, not up to 64000.
        EXPECT_EQ(mismatches, 0u);
    }
}

// One writer and one reader on their own threads, as the I/O thread and the drain use the
// ring; the counts start just below the wrap so it is crossed under load. Every datagram must
// arrive once, in order, with its bytes, address and port intact.
TEST(UdpRecvBufferTest, WriterAndReaderThreadsPassEveryDatagramInOrder) {
    using StressRing = CUdpRecvBuffer<64, 8>;
    // More than 65536, so the 16-bit port numbers wrap during the run as well.
    constexpr uint32_t kDatagrams = 100000;
    auto ring = std::make_unique<StressRing>();
    // The count reaches 0 after 5000 datagrams, 625 laps of the eight slots, with 95000 still to
    // come.
    ASSERT_TRUE(ring->StartCountsAt(0u - 5000));

    auto fill = [](uint32_t i, unsigned char* out, char* address) {
        // Lengths run from 1 to the full slot: datagram 63 has 64 bytes and datagram 64 has 1
        // again.
        const uint32_t length = 1 + i % 64;
        for (uint32_t k = 0; k < length; ++k) out[k] = static_cast<unsigned char>(i + k * 7);
        std::snprintf(address, 16, "10.77.%u.%u", (i >> 8) & 0xFF, i & 0xFF);
        return length;
    };

    PassEveryDatagramBetweenThreads(*ring, kDatagrams, fill, [](uint32_t, bool) {});
}

}  // namespace

namespace {

TEST(UdpRecvBufferTest, SenderOctetsAreWrittenAsDottedTextPaddedWithNul) {
    struct Case {
        unsigned char octets[4];
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, "0.0.0.0"},         {{255, 255, 255, 255}, "255.255.255.255"},
        {{10, 77, 1, 2}, "10.77.1.2"},     {{1, 20, 100, 9}, "1.20.100.9"},
        {{192, 0, 2, 10}, "192.0.2.10"},   {{99, 100, 199, 200}, "99.100.199.200"},
    };
    auto ring = std::make_unique<SmallRing>();
    const unsigned char byte = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A longer text before leaves nothing behind in the field.
        const unsigned char longest[4] = {255, 255, 255, 255};
        ASSERT_EQ(ring->PushFromIPv4(&byte, 1, longest, 1), 1u);
        ring->Consume();
        ASSERT_EQ(ring->PushFromIPv4(&byte, 1, c.octets, 27888), 1u);
        const SmallRing::RecvSlot* slot = ring->Front();
        ASSERT_NE(slot, nullptr);
        // Zero-filled beyond the text, so the 16-byte comparison covers the padding too.
        char expected[16] = {};
        std::memcpy(expected, c.text, std::strlen(c.text));
        EXPECT_EQ(std::memcmp(slot->address, expected, sizeof expected), 0);
        EXPECT_EQ(slot->port, 27888);
        // Leaves the ring empty for the next case; otherwise the twelve pushes would run into its
        // four slots.
        ring->Consume();
    }
}

using PagedRing = CUdpRecvBuffer<1472, 2000>;

uint32_t StoredValue(const PagedRing::RecvSlot& slot) {
    uint32_t value = 0;
    // Copied out because a byte array promises no alignment for a 32-bit read.
    std::memcpy(&value, slot.data, sizeof value);
    return value;
}

TEST(UdpRecvBufferTest, IdleRingGivesBackConsumedPagesAndKeepsWorkingAcrossTheWrap) {
    RingBlock<PagedRing> block;
    block.storage = std::calloc(1, sizeof(PagedRing));
    ASSERT_NE(block.storage, nullptr);
    block.ring = new (block.storage) PagedRing(ZeroedStorage{});
    PagedRing& ring = *block.ring;
    std::vector<unsigned char> bytes(1472, 0x5A);
    uint32_t next = 1;
    uint32_t expected = 1;
    // Numbers the datagrams on across calls, starting at 1, so a slot that was stored never holds
    // the value 0 that a released page reads as.
    auto push = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++next) {
            std::memcpy(bytes.data(), &next, sizeof next);
            ASSERT_EQ(ring.Push(bytes.data(), 1472, "10.77.0.2", 27888), 1472u) << next;
        }
    };
    auto drain = [&] {
        for (const PagedRing::RecvSlot* slot; (slot = ring.Front()) != nullptr; ring.Consume()) {
            ASSERT_EQ(StoredValue(*slot), expected);
            ASSERT_STREQ(slot->address, "10.77.0.2");
            ++expected;
        }
    };

    // Fills slots 0 to 1499 of 2000, so slots 100 and 1400 checked below are both consumed by the
    // time pages are released.
    push(1500);
    drain();
    ring.ReleaseIdlePages();  // datagrams came since the last pass: not idle yet
    EXPECT_EQ(ring.SlotAt(100).length, 1472);
    push(0);
    ring.ReleaseIdlePages();  // a whole pass without traffic
#ifndef _WIN32
    // Given-back pages read as zero again, like fresh storage.
    EXPECT_EQ(ring.SlotAt(100).length, 0);
    // Slot 100 held 101 before the release.
    EXPECT_EQ(StoredValue(ring.SlotAt(100)), 0u);
    EXPECT_EQ(ring.SlotAt(1400).length, 0);
#endif
    EXPECT_EQ(ring.Front(), nullptr);
    EXPECT_EQ(ring.FillLevel(), 0u);

    // The writer goes on over given-back pages and around the end of the ring; a second
    // release follows a partial lap. Every datagram still arrives whole and in order.
    push(1200);
    drain();
    // The first call still sees the 1200 datagrams just passed; the second finds no new traffic
    // and is the one that may release.
    ring.ReleaseIdlePages();
    ring.ReleaseIdlePages();
    // Starts at slot 700, since 1500 + 1200 datagrams have gone before, and ends at slot 698, one
    // short of full.
    push(1999);
    EXPECT_EQ(ring.FillLevel(), 1999u);
    drain();
    EXPECT_EQ(expected, next);
}

// Pages are given back after every few datagrams while a writer thread keeps filling a small
// ring, so the writer wraps over stretches just given back and meets a release in progress;
// nothing may be lost, torn or reordered.
TEST(UdpRecvBufferTest, PagesGivenBackWhileTheWriterWrapsLoseNothing) {
    using StressRing = CUdpRecvBuffer<1472, 64>;
    constexpr uint32_t kDatagrams = 60000;
    RingBlock<StressRing> block;
    block.storage = std::calloc(1, sizeof(StressRing));
    ASSERT_NE(block.storage, nullptr);
    block.ring = new (block.storage) StressRing(ZeroedStorage{});
    StressRing& ring = *block.ring;

    auto fill = [](uint32_t i, unsigned char* out, char* address) {
        // Ranges from 4, the room the number needs, to 1472, a full slot: datagram 0 has 4 bytes
        // and datagram 1 has 41.
        const uint32_t length = 4 + (i * 37) % 1469;
        std::memcpy(out, &i, sizeof i);
        for (uint32_t k = 4; k < length; ++k) out[k] = static_cast<unsigned char>(i + k);
        std::snprintf(address, 16, "10.77.9.%u", i % 256);
        return length;
    };
    PassEveryDatagramBetweenThreads(ring, kDatagrams, fill, [&ring](uint32_t received, bool empty) {
        // Runs on the reader's thread, the one that consumes. Besides every seventh datagram it
        // also releases when the ring is found empty, while the writer may be about to fill the
        // next slot.
        if (empty || received % 7 == 0) ring.ReleaseConsumedPages();
    });
}

}  // namespace
