// fpdsim: plays flat-panel detectors on UDP for tests, demos and benchmarks.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fpdscan/fpdscan.h"
#include "fpdscan/terminal_text.h"
#include "fpdsim/options.h"
#include "fpdsim/simulator.h"

namespace {

constexpr int kExitSocket = 1;
constexpr int kExitUsage = 2;

// Writes "ready" under a temporary name first, so that a reader polling for the file never
// sees it half-written.
bool WriteReadyFile(const std::string& path) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "ready\n";
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    fpdsim::Options options;
    try {
        options = fpdsim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const fpdsim::UsageError& error) {
        // The message quotes the arguments, which may hold terminal control bytes.
        std::cerr << "fpdsim: " << fpdcli::TerminalText(error.what()) << "\n";
        return kExitUsage;
    }
    if (options.help) {
        std::cout << fpdsim::UsageText();
        return 0;
    }
    if (options.version) {
        std::cout << "fpdsim " << FPDSCAN_VERSION_MAJOR << "." << FPDSCAN_VERSION_MINOR << "."
                  << FPDSCAN_VERSION_PATCH << "\n";
        return 0;
    }

    try {
        fpdsim::Simulator simulator(options, std::cout);
        simulator.Open();
        if (!options.readyFile.empty() && !WriteReadyFile(options.readyFile)) {
            std::cerr << "fpdsim: cannot write the ready file " << options.readyFile << "\n";
            return kExitSocket;
        }
        if (!options.quiet) std::cout << "ready" << std::endl;
        simulator.Run();
    } catch (const std::exception& error) {
        std::cerr << "fpdsim: " << error.what() << "\n";
        return kExitSocket;
    }
    return 0;
}
