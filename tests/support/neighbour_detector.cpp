/*
 * Runs a helper program beside the test and talks to it through files in a work directory. The
 * constructor writes the plan and starts the helper, SendAndWait creates "go" and polls for
 * "done", and Acknowledgements then reads the counts from "acks". The destructor removes the links
 * and the directory.
 */
#include "support/neighbour_detector.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "support/netns.h"

namespace testsupport {

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

bool FileExists(const std::string& unixPath) {
    std::ifstream in(HostFilePath(unixPath));
    return in.good();
}

}  // namespace

NeighbourDetector::NeighbourDetector(const std::string& tag, const std::vector<std::string>& links,
                                     const std::vector<PlannedDatagram>& plan)
    : m_work("/tmp/fpdscan-neighbour-" + tag + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())),
      m_links(links) {
    RequireOwnNetworkNamespace();
    if (!MustRun({"mkdir", "-p", m_work})) return;
    {
        // The inner block closes the stream, and so flushes the plan, before the helper starts.
        std::ofstream out(HostFilePath(m_work + "/plan"));
        for (const PlannedDatagram& d : plan)
            out << d.from << ' ' << d.to << ' ' << Hex(d.bytes) << '\n';
        // Returning here leaves m_ok false, which makes SendAndWait fail at once.
        if (!out) return;
    }
    std::vector<std::string> command = {FPDSCAN_NEIGHBOUR_DETECTOR, m_work};
    command.insert(command.end(), links.begin(), links.end());
    m_ok = MustRun(command);
}

NeighbourDetector::~NeighbourDetector() {
    for (const std::string& link : m_links) DeleteLink(link.substr(0, link.find(':')));
    RunCommand({"rm", "-rf", m_work});
}

bool NeighbourDetector::SendAndWait() {
    if (!m_ok || !MustRun({"touch", m_work + "/go"})) return false;
    // 500 rounds of 10 ms give the helper about five seconds to finish.
    for (int i = 0; i < 500; ++i) {
        if (FileExists(m_work + "/done")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A missing or empty file gives an empty map, so call this after SendAndWait has returned true.
std::map<uint32_t, int> NeighbourDetector::Acknowledgements() const {
    std::map<uint32_t, int> acks;
    std::ifstream in(HostFilePath(m_work + "/acks"));
    uint32_t frame = 0;
    int count = 0;
    while (in >> frame >> count) acks[frame] = count;
    return acks;
}

}  // namespace testsupport
