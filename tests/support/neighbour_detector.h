// A detector in a network namespace next to the test's (neighbour_detector.sh and .py): it
// sends a planned list of datagrams, each exactly once, and counts the generation-5
// acknowledgements that come back.
#ifndef FPDSCAN_TESTS_SUPPORT_NEIGHBOUR_DETECTOR_H
#define FPDSCAN_TESTS_SUPPORT_NEIGHBOUR_DETECTOR_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct PlannedDatagram {
    std::string from;  // an address of the detector's namespace
    std::string to;    // sent to this address, port 27999
    std::vector<uint8_t> bytes;
};

class NeighbourDetector {
public:
    // Each link is NAME:LOCAL/PREFIX:PEER/PREFIX (see neighbour_detector.sh). Starts the
    // detector, which waits for Go; ok() tells whether it got ready.
    NeighbourDetector(const std::string& tag, const std::vector<std::string>& links,
                      const std::vector<PlannedDatagram>& plan);
    ~NeighbourDetector();  // deletes the links
    NeighbourDetector(const NeighbourDetector&) = delete;
    NeighbourDetector& operator=(const NeighbourDetector&) = delete;

    bool ok() const { return m_ok; }
    // Sends the plan and waits until the detector has stopped counting acknowledgements
    // (1.5 s after the last send). False when it did not end in time.
    bool SendAndWait();
    // Acknowledgements counted per frame id.
    std::map<uint32_t, int> Acknowledgements() const;

private:
    std::string m_work;
    std::vector<std::string> m_links;
    bool m_ok = false;
};

}  // namespace testsupport

#endif
