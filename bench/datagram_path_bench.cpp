// Per-datagram cost of the two halves of the receive path: what the I/O thread does (store
// the datagram in the ring) and what the drain thread does (decode trial, reply checks,
// record). The ratio shows how little the I/O thread does before it re-arms its receive.
// The drain step is set against a floor: a direct decode, written for the one reply form at
// hand, that produces the same record byte for byte (checked before anything is timed).
// The ring's page release is measured on both sides: stores into pages given back a lap
// earlier, and the release itself. Sharing replies among the scanners of one process is
// measured per datagram: the test a lone scanner makes per take, and a take of N datagrams
// shared with one or two other scanners, up to their stores in their own rings.
#include <fpdscan/fpdscan.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "pipeline/udp_recv_buffer.h"
#include "protocol/cmd_data_parser_registry.h"
#include "protocol/frame_buffer.h"
#include "protocol/reply_check.h"
#include "protocol/reply_parser.h"
#include "transport/reply_sharing.h"

namespace {

using Ring = CUdpRecvBuffer<1472, 64000>;

struct RingDeleter {
    void operator()(Ring* r) const {
        r->~Ring();
        std::free(r);
    }
};

std::unique_ptr<Ring, RingDeleter> MakeRing() {
    void* p = std::calloc(1, sizeof(Ring));
    if (p == nullptr) throw std::bad_alloc();
    return std::unique_ptr<Ring, RingDeleter>(new (p) Ring(ZeroedStorage{}));
}

std::vector<unsigned char> SerialReply() {
    std::vector<unsigned char> f = {0x55, 0xAB, 0xA5, 0x00, 0x55, 0x00, 0x13, 0x01,
                                    0x00, 0x60, 0x00, 0xE5, 0x00};
    for (char c = 'A'; c <= 'M'; ++c) f.push_back(static_cast<unsigned char>(c));
    f.push_back(0x00);
    f.push_back(0xAA);
    return f;
}

std::vector<unsigned char> ConfigReply512Gen5() {
    // Generation-5 header, then a long-layout configuration reply with a 512-byte block.
    std::vector<unsigned char> d = {0x70, 0x5F, 0xAB, 0x9D, 0x01, 0x00};
    d.resize(24, 0);
    const std::size_t l = 5 + 513;
    const unsigned char head[] = {0x55, 0xAB, 0x00, 0x00, 0x55, static_cast<unsigned char>(l >> 8),
                                  static_cast<unsigned char>(l & 0xFF), 0x01, 0x00, 0x80, 0x60,
                                  0x00, 0x75};
    d.insert(d.end(), head, head + sizeof head);
    std::vector<unsigned char> block(512, 0x30);
    block[216] = 1;
    d.insert(d.end(), block.begin(), block.end());
    d.push_back(0x00);
    d.push_back(0xAA);
    return d;
}

// With `giveBackEachLap`, every store goes into a slot whose pages were given back a lap
// earlier, as after an idle period; the release itself runs outside the timing.
void StoreInRing(benchmark::State& state, const std::vector<unsigned char>& datagram,
                 bool giveBackEachLap = false) {
    auto ring = MakeRing();
    uint32_t n = 0;
    for (auto _ : state) {
        const uint32_t stored = ring->Push(datagram.data(), static_cast<uint32_t>(datagram.size()),
                                           "192.0.2.10", 27888);
        benchmark::DoNotOptimize(stored);
        ring->Consume();  // keeps the ring from filling; the reader's side of the step
        if (giveBackEachLap && ++n == ring->Capacity()) {
            n = 0;
            state.PauseTiming();
            ring->ReleaseConsumedPages();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The drain's step: the decode trial, the frame checks and the record, which the drain keeps
// and rewrites reply after reply.
void DecodeToRecord(benchmark::State& state, const std::vector<unsigned char>& datagram) {
    FrameBuffer decoded{};
    ReusedReplyRecord reply;
    for (auto _ : state) {
        TryDecode(&decoded, datagram.data(), static_cast<int32_t>(datagram.size()));
        const int32_t frameLength = CheckReplyFrame(decoded.data, decoded.length);
        const bool ok = frameLength > 0 && reply.Decode(decoded.data, frameLength, "192.0.2.10");
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(reply.Record());
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: the serial reply read straight from the datagram into the record.
bool DirectSerialReply(const std::vector<unsigned char>& d, const char* sender,
                       NetDeviceRecord* record) {
    std::memset(record, 0, sizeof *record);
    const unsigned char* f = d.data();
    if (d.size() < 28 || f[0] != 0x55 || f[1] != 0xAB || f[2] != 0xA5 || f[4] != 0x55 ||
        static_cast<std::size_t>((f[5] << 8 | f[6]) + 9) > d.size() || f[9] != 0x60 ||
        f[10] != 0x00)
        return false;
    record->productCode = f[11] | f[12] << 8;
    std::memcpy(record->serialNumber, f + 13, 13);
    std::strncpy(record->ipAddress, sender, sizeof record->ipAddress - 1);
    return true;
}

// The floor for the generation-5 long-layout configuration reply with a 512-byte block.
bool DirectConfigReply(const std::vector<unsigned char>& d, const char* sender,
                       NetDeviceRecord* record) {
    std::memset(record, 0, sizeof *record);
    if (d.size() < 24 + 12 + 513) return false;
    const unsigned char* f = d.data() + 24;
    const std::size_t frameLength = static_cast<std::size_t>((f[5] << 8 | f[6]) + 9);
    if (f[0] != 0x55 || f[1] != 0xAB || f[2] == 0xA5 || f[4] != 0x55 ||
        frameLength > d.size() - 24 || f[9] != 0x80 || f[10] != 0x60 || f[12] != 0x75 ||
        frameLength - 9 - 5 <= 512)
        return false;
    const unsigned char* block = f + 13;
    std::memcpy(record->configBlock, block, 512);
    record->productCode = block[0] | block[1] << 8;
    record->configByte = block[226];
    std::size_t next = 0;
    if (block[216] == 1)
        for (int i = 289; i >= 284; --i) record->serialNumber[next++] = static_cast<char>(block[i]);
    for (int i = 255; i >= 243; --i) record->serialNumber[next++] = static_cast<char>(block[i]);
    std::strncpy(record->ipAddress, sender, sizeof record->ipAddress - 1);
    return true;
}

using DirectDecoder = bool (*)(const std::vector<unsigned char>&, const char*, NetDeviceRecord*);

// Ends the program unless the direct decode gives the library's record byte for byte, both
// from a fresh record and from the drain's record after another reply form.
void RequireSameRecord(const std::vector<unsigned char>& datagram, DirectDecoder direct) {
    FrameBuffer decoded{};
    NetDeviceRecord viaLibrary;
    NetDeviceRecord viaDirect;
    ReusedReplyRecord reused;
    const bool a = [&] {
        for (const auto& d : {ConfigReply512Gen5(), SerialReply(), datagram}) {
            TryDecode(&decoded, d.data(), static_cast<int32_t>(d.size()));
            const int32_t frameLength = CheckReplyFrame(decoded.data, decoded.length);
            if (frameLength <= 0 || !reused.Decode(decoded.data, frameLength, "192.0.2.10"))
                return false;
        }
        return DecodeReply(decoded.data, CheckReplyFrame(decoded.data, decoded.length),
                           "192.0.2.10", &viaLibrary);
    }();
    const bool b = direct(datagram, "192.0.2.10", &viaDirect);
    if (!a || !b || std::memcmp(&viaLibrary, &viaDirect, sizeof viaLibrary) != 0 ||
        std::memcmp(&reused.Record(), &viaDirect, sizeof viaDirect) != 0) {
        std::fprintf(stderr, "the direct decode does not give the library's record\n");
        std::exit(1);
    }
}

void DirectToRecord(benchmark::State& state, const std::vector<unsigned char>& datagram,
                    DirectDecoder direct) {
    RequireSameRecord(datagram, direct);
    NetDeviceRecord record;
    for (auto _ : state) {
        const bool ok = direct(datagram, "192.0.2.10", &record);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}

// The reader's side: giving back the pages of a whole lap of consumed slots, per slot.
void BM_Drain_GiveBackPagesPerSlot(benchmark::State& state) {
    auto ring = MakeRing();
    const auto datagram = SerialReply();
    int64_t slots = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t i = 0; i < ring->Capacity(); ++i) {
            ring->Push(datagram.data(), static_cast<uint32_t>(datagram.size()), "192.0.2.10", 1);
            ring->Consume();
        }
        state.ResumeTiming();
        ring->ReleaseConsumedPages();
        slots += ring->Capacity();
    }
    state.SetItemsProcessed(slots);
}

void BM_IoThread_StoreSerialReply(benchmark::State& s) { StoreInRing(s, SerialReply()); }
void BM_IoThread_StoreSerialReply_GivenBackPages(benchmark::State& s) {
    StoreInRing(s, SerialReply(), true);
}
void BM_IoThread_StoreConfigReply(benchmark::State& s) { StoreInRing(s, ConfigReply512Gen5()); }
void BM_Drain_DecodeSerialReply(benchmark::State& s) { DecodeToRecord(s, SerialReply()); }
void BM_Drain_DecodeConfigReply(benchmark::State& s) { DecodeToRecord(s, ConfigReply512Gen5()); }

void BM_Drain_DirectSerialReply(benchmark::State& s) {
    DirectToRecord(s, SerialReply(), &DirectSerialReply);
}
void BM_Drain_DirectConfigReply(benchmark::State& s) {
    DirectToRecord(s, ConfigReply512Gen5(), &DirectConfigReply);
}

// The one test that a take makes when the scanner is alone in the process.
void BM_IoThread_SharingTestWhenAlone(benchmark::State& state) {
    reply_sharing::Member alone;
    boost::asio::io_service service;
    alone.Join(service, nullptr, nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(reply_sharing::Active());
    alone.Leave();
    state.SetItemsProcessed(state.iterations());
}

// A scanner that the take's copies are posted to: its own I/O service and ring.
struct Peer {
    Peer() : ring(MakeRing()) { member.Join(service, this, &Peer::Store); }
    ~Peer() {
        member.Leave();
        work.reset();
        if (thread.joinable()) thread.join();
    }
    static void Store(void* owner, const reply_sharing::SharedDatagrams& shared) {
        Peer& peer = *static_cast<Peer*>(owner);
        for (const auto& d : shared.datagrams) {
            peer.ring->PushFromIPv4(shared.bytes.data() + d.offset, d.length, d.octets, d.port);
            peer.ring->Consume();  // keeps the ring from filling
            peer.stored.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Runs the service on a thread of its own, which waits for work as an I/O thread does.
    void RunOnThread() {
        work.reset(new boost::asio::io_service::work(service));
        thread = std::thread([this] { service.run(); });
    }
    boost::asio::io_service service;
    std::unique_ptr<Ring, RingDeleter> ring;
    reply_sharing::Member member;
    std::atomic<int64_t> stored{0};
    std::unique_ptr<boost::asio::io_service::work> work;
    std::thread thread;
};

struct Take {
    explicit Take(int count) : datagrams(static_cast<std::size_t>(count)) {
        const auto reply = SerialReply();
        data.resize(reply.size() * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            libutil::platform::BatchDatagram& d = datagrams[static_cast<std::size_t>(i)];
            d.buffer = data.data() + reply.size() * static_cast<std::size_t>(i);
            std::memcpy(d.buffer, reply.data(), reply.size());
            d.length = reply.size();
            const unsigned char sender[4] = {192, 0, 2, 10};
            std::memcpy(d.octets, sender, 4);
            d.port = 27888;
            d.ipv4 = true;
            d.arrival = {{10, 77, 0, 1}, 2, true};
            list.push_back(&d);
        }
    }
    std::vector<unsigned char> data;
    std::vector<libutil::platform::BatchDatagram> datagrams;
    std::vector<const libutil::platform::BatchDatagram*> list;
};

// The sharing scanner with its take of `count` serial replies, and `peerCount` others.
struct Sharing {
    Sharing(int count, int64_t peerCount) : take(count) {
        own.Join(ownService, nullptr, nullptr);
        for (int64_t i = 0; i < peerCount; ++i) peers.emplace_back(new Peer);
    }
    ~Sharing() { own.Leave(); }
    // False when some peer did not store every copy of `takes` takes.
    bool AllStored(int64_t takes) const {
        for (const auto& peer : peers)
            if (peer->stored.load() != takes * static_cast<int64_t>(take.list.size())) return false;
        return true;
    }
    const Take take;
    boost::asio::io_service ownService;
    reply_sharing::Member own;
    std::vector<std::unique_ptr<Peer>> peers;
};

// Per datagram: the copy that a take of range(0) serial replies makes, posted to range(1)
// other scanners, and each of them storing it (their services run here, after the post).
void BM_IoThread_ShareSerialReplies(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Sharing sharing(count, state.range(1));
    for (auto _ : state) {
        sharing.own.Share(sharing.take.list.data(), count);
        for (auto& peer : sharing.peers) {
            peer->service.poll();
            peer->service.reset();
        }
    }
    if (!sharing.AllStored(state.iterations())) state.SkipWithError("a copy was not stored");
    state.SetItemsProcessed(state.iterations() * count);
}

// The sharing scanner's side alone, with the other scanners' I/O threads waiting for work as
// in a scanner, so that each post also wakes one. Only the share is timed; each take waits,
// untimed, until the others have stored it, as takes are paced by the system's receives.
void BM_IoThread_ShareSerialRepliesToWaitingThreads(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Sharing sharing(count, state.range(1));
    for (auto& peer : sharing.peers) peer->RunOnThread();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sharing.own.Share(sharing.take.list.data(), count);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (auto& peer : sharing.peers)
            while (peer->member.Waiting() != 0) std::this_thread::yield();
    }
    if (!sharing.AllStored(state.iterations())) state.SkipWithError("a copy was not stored");
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_IoThread_SharingTestWhenAlone);
BENCHMARK(BM_IoThread_ShareSerialReplies)->ArgsProduct({{1, 8, 64}, {1, 2}});
BENCHMARK(BM_IoThread_ShareSerialRepliesToWaitingThreads)
    ->ArgsProduct({{1, 8, 64}, {1, 2}})
    ->UseManualTime();
BENCHMARK(BM_IoThread_StoreSerialReply);
BENCHMARK(BM_IoThread_StoreSerialReply_GivenBackPages);
BENCHMARK(BM_IoThread_StoreConfigReply);
BENCHMARK(BM_Drain_DecodeSerialReply);
BENCHMARK(BM_Drain_DirectSerialReply);
BENCHMARK(BM_Drain_DecodeConfigReply);
BENCHMARK(BM_Drain_DirectConfigReply);
BENCHMARK(BM_Drain_GiveBackPagesPerSlot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
