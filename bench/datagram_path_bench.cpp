// Per-datagram cost of the two halves of the receive path: what the I/O thread does (store
// the datagram in the ring) and what the drain thread does (decode trial, reply checks,
// record). The ratio shows how little the I/O thread does before it re-arms its receive.
#include <fpdscan/fpdscan.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "pipeline/udp_recv_buffer.h"
#include "protocol/cmd_data_parser_registry.h"
#include "protocol/frame_buffer.h"
#include "protocol/reply_check.h"
#include "protocol/reply_parser.h"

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

void StoreInRing(benchmark::State& state, const std::vector<unsigned char>& datagram) {
    auto ring = MakeRing();
    for (auto _ : state) {
        const uint32_t stored = ring->Push(datagram.data(), static_cast<uint32_t>(datagram.size()),
                                           "192.0.2.10", 27888);
        benchmark::DoNotOptimize(stored);
        ring->Consume();  // keeps the ring from filling; the reader's side of the step
    }
    state.SetItemsProcessed(state.iterations());
}

void DecodeToRecord(benchmark::State& state, const std::vector<unsigned char>& datagram) {
    FrameBuffer decoded{};
    NetDeviceRecord record;
    for (auto _ : state) {
        TryDecode(&decoded, datagram.data(), static_cast<int32_t>(datagram.size()));
        const int32_t frameLength = CheckReplyFrame(decoded.data, decoded.length);
        const bool ok = frameLength > 0 && DecodeReply(decoded.data, frameLength, "192.0.2.10",
                                                       &record);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_IoThread_StoreSerialReply(benchmark::State& s) { StoreInRing(s, SerialReply()); }
void BM_IoThread_StoreConfigReply(benchmark::State& s) { StoreInRing(s, ConfigReply512Gen5()); }
void BM_Drain_DecodeSerialReply(benchmark::State& s) { DecodeToRecord(s, SerialReply()); }
void BM_Drain_DecodeConfigReply(benchmark::State& s) { DecodeToRecord(s, ConfigReply512Gen5()); }

BENCHMARK(BM_IoThread_StoreSerialReply);
BENCHMARK(BM_IoThread_StoreConfigReply);
BENCHMARK(BM_Drain_DecodeSerialReply);
BENCHMARK(BM_Drain_DecodeConfigReply);

}  // namespace

BENCHMARK_MAIN();
