// How long `fpdscan --watch` takes from a stop request to its end while a flood of distinct
// devices arrives: the figure that the session test bounds by count. A stand-in scanner hands
// 200,000 devices to the session from a thread of its own as fast as the callback takes them;
// the stop comes `delay` into the run; the output goes to /dev/null.
#include <benchmark/benchmark.h>
#include <fpdscan/fpdscan.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_options.h"
#include "scan_session.h"

namespace {

using Clock = std::chrono::steady_clock;

class FloodScanner final : public IDetectorScanner {
public:
    int32_t SetScanCallback(ScanCallback) override { return FPD_OK; }
    int32_t SetNetworkCallback(NetDeviceCallback callback) override {
        m_callback.store(callback);
        return FPD_OK;
    }
    int32_t Scan(int32_t, const char*) override { return FPD_E_SCAN_FAILED; }
    int32_t ScanNetwork(const char*, int32_t) override {
        if (m_sender.joinable()) return FPD_OK;
        m_sender = std::thread([this] {
            NetDeviceRecord record{};
            record.productCode = 229;
            std::strcpy(record.ipAddress, "10.77.0.2");
            for (int i = 0; i < 200000 && !m_ending; ++i) {
                std::snprintf(record.serialNumber, sizeof record.serialNumber, "N%d",
                              1000000000 + i);
                if (auto cb = m_callback.load()) cb(&record);
            }
        });
        return FPD_OK;
    }
    void End() {
        m_ending = true;
        if (m_sender.joinable()) m_sender.join();
    }

private:
    std::atomic<NetDeviceCallback> m_callback{nullptr};
    std::atomic<bool> m_ending{false};
    std::thread m_sender;
};

FloodScanner* g_scanner = nullptr;
IDetectorScanner* Create() { return g_scanner; }
void Destroy(IDetectorScanner* s) { static_cast<FloodScanner*>(s)->End(); }

void StopToEndUnderFlood(benchmark::State& state) {
    const auto delay = std::chrono::milliseconds(state.range(0));
    const fpdcli::ParseOutcome parsed =
        fpdcli::ParseCliOptions({"--watch", "--json", "--interval", "3600000"});
    if (!parsed.ok) {
        state.SkipWithError(parsed.error.c_str());
        return;
    }
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* err = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        FloodScanner scanner;
        g_scanner = &scanner;
        std::atomic<bool> stop{false};
        Clock::time_point requested;
        std::thread stopper([&] {
            std::this_thread::sleep_for(delay);
            requested = Clock::now();
            stop = true;
        });
        const fpdcli::ScannerFactory factory{Create, Destroy};
        const fpdcli::SessionIo io{out, err, false, &stop};
        fpdcli::RunScanSession(parsed.options, factory, io, fpdcli::ScanEnvironment{});
        const auto ended = Clock::now();
        stopper.join();
        state.SetIterationTime(std::chrono::duration<double>(ended - requested).count());
    }
    std::fclose(out);
    std::fclose(err);
}
BENCHMARK(StopToEndUnderFlood)->Arg(100)->Arg(400)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
