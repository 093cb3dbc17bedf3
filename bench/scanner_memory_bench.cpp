// Resident memory of idle scanners and the cost of making and destroying one.
//
// Prints, in one run: the resident memory a process gains per idle scanner (1 and 8 held at
// once), the same for a ring constructed the plain way (every slot length written), and the
// median time of CreateScannerObj + DestroyScannerObj. Run it inside a network namespace of
// its own (scripts/in-netns.sh): each scanner binds UDP port 27999.
#include <fpdscan/fpdscan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pipeline/udp_recv_buffer.h"
#include "resident_memory.h"
#include "scanner/scanner_impl.h"

namespace {

double PerScannerMiB(int count) {
    const double before = ResidentMiB();
    std::vector<IDetectorScanner*> scanners;
    for (int i = 0; i < count; ++i) scanners.push_back(CreateScannerObj());
    const double after = ResidentMiB();
    for (IDetectorScanner* s : scanners) {
        if (s == nullptr) {
            std::fprintf(stderr, "CreateScannerObj returned null\n");
            std::exit(1);
        }
        DestroyScannerObj(s);
    }
    return (after - before) / count;
}

using Ring = CUdpRecvBuffer<1472, 64000>;

double PlainRingMiB() {
    const double before = ResidentMiB();
    void* storage = std::malloc(sizeof(Ring));
    Ring* ring = new (storage) Ring();  // writes all 64000 slot lengths
    const double after = ResidentMiB();
    ring->~Ring();
    std::free(storage);
    return after - before;
}

}  // namespace

int main() {
    const double ringBlock = CScannerImpl::Ring::kSlotCount *
                             (sizeof(CScannerImpl::Ring::RecvSlot) +
                              sizeof(libutil::platform::DatagramArrival));
    std::printf("scanner object size: %.1f KiB, beside its ring's block of %.1f MiB\n",
                sizeof(CScannerImpl) / 1024.0, ringBlock / (1024.0 * 1024.0));
    const double one = PerScannerMiB(1);
    const double eight = PerScannerMiB(8);
    const double plain = PlainRingMiB();
    std::printf("resident per idle scanner: %.2f MiB with 1 held, %.2f MiB with 8 held\n", one,
                eight);
    std::printf("resident of a ring whose slots are all initialised: %.1f MiB (%.0fx)\n", plain,
                eight > 0 ? plain / eight : 0.0);

    std::vector<double> micros;
    for (int i = 0; i < 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        IDetectorScanner* s = CreateScannerObj();
        DestroyScannerObj(s);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("CreateScannerObj + DestroyScannerObj: median %.0f us, min %.0f us, max %.0f us "
                "(50 runs)\n",
                micros[micros.size() / 2], micros.front(), micros.back());
    return 0;
}
