// The resident memory of this process, for the benchmarks that measure what a scanner holds.
#ifndef FPDSCAN_BENCH_RESIDENT_MEMORY_H
#define FPDSCAN_BENCH_RESIDENT_MEMORY_H

#include <cstdlib>
#include <fstream>
#include <string>

// VmRSS of /proc/self/status in MiB, or -1 when it cannot be read.
inline double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return -1;
}

#endif  // FPDSCAN_BENCH_RESIDENT_MEMORY_H
