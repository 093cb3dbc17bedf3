#include "summary_line.h"

#include <cstdio>

namespace fpdcli {

std::string SummaryLine(const SummaryFacts& facts) {
    const std::size_t total = facts.network + facts.usb;
    char tail[48];
    std::snprintf(tail, sizeof tail, " in %.1f s", facts.seconds);
    if (total == 0 && !facts.nothingSent.empty()) return "nothing scanned: " + facts.nothingSent;
    std::string line;
    if (total == 0)
        line = std::string("no device ") + facts.verb + tail;
    else
        line = std::to_string(total) + (total == 1 ? " device " : " devices ") + facts.verb +
               " (" + std::to_string(facts.network) + " network, " + std::to_string(facts.usb) +
               " USB)" + tail;
    if (facts.conflicts > 0)
        line += ", " + std::to_string(facts.conflicts) +
                (facts.conflicts == 1 ? " address conflict" : " address conflicts");
    if (!facts.nothingSent.empty())
        line += "; nothing sent on the network: " + facts.nothingSent;
    else if (!facts.scanned.empty())
        line += "; " + facts.scanned;
    if (!facts.competitors.empty() && facts.nothingSent.empty())
        line += "; replies shared with " + facts.competitors + " on UDP port 27999, some may "
                "have gone to it";
    return line;
}

std::string ScannedText(const std::string& sentFrom, int generation,
                        const std::string& listenText) {
    const char* generations = generation == 0   ? "generations 4 and 5"
                              : generation == 4 ? "generation 4"
                                                : "generation 5";
    return "sent from " + sentFrom + " (" + generations + "), " + listenText;
}

}  // namespace fpdcli
