// Prints what an idle scanner costs on Windows: the time of CreateScannerObj plus
// DestroyScannerObj and the working set of one scanner held idle, the Windows counterparts
// of bench/scanner_memory_bench. Run it inside a network namespace (scripts/in-netns.sh with
// scripts/wine-run.sh): each scanner opens its sockets.
#include <windows.h>
#include <psapi.h>

#include <fpdscan/fpdscan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double WorkingSetMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1.0;
    return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
}

}  // namespace

int main() {
    constexpr int kRounds = 50;
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        IDetectorScanner* scanner = CreateScannerObj();
        if (scanner == nullptr) {
            std::fprintf(stderr, "CreateScannerObj failed\n");
            return 1;
        }
        DestroyScannerObj(scanner);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("CreateScannerObj + DestroyScannerObj: median %.2f ms, min %.2f ms, max %.2f ms "
                "(%d rounds)\n",
                ms[ms.size() / 2], ms.front(), ms.back(), kRounds);

    const double before = WorkingSetMiB();
    IDetectorScanner* scanner = CreateScannerObj();
    if (scanner == nullptr) return 1;
    Sleep(500);  // its threads started and settled
    const double held = WorkingSetMiB();
    std::printf("working set: %.1f MiB before, %.1f MiB with one idle scanner (+%.1f MiB)\n",
                before, held, held - before);
    DestroyScannerObj(scanner);
    return 0;
}
