// The closing summary line: what was found and what was scanned ("3 devices found (2
// network, 1 USB) in 2.0 s; sent from eth0 10.0.0.5 (generations 4 and 5), listening 2.0 s").
#ifndef FPDSCAN_TOOLS_FPDSCAN_SUMMARY_LINE_H
#define FPDSCAN_TOOLS_FPDSCAN_SUMMARY_LINE_H

#include <cstddef>
#include <string>

namespace fpdcli {

struct SummaryFacts {
    std::size_t network = 0;
    std::size_t usb = 0;
    double seconds = 0;
    const char* verb = "found";  // "seen" for a watch
    std::size_t conflicts = 0;
    std::string scanned;  // what was scanned, as ScannedText gives it; empty: not said
    std::string nothingSent;  // why no network request went out; empty: one did, or none asked
    std::string competitors;  // other processes on the scanner's port; empty: none seen

    // For the JSON form: whether it was a watch, the adapters sent from ("eth0 10.0.0.5,
    // eth1 10.1.0.5"; empty: no network scan), the generation asked (0: both), how long the
    // scan was to run (0: until stopped) and why it ended early (null: it did not).
    bool watch = false;
    std::string sentFrom;
    int generation = 0;
    double plannedSeconds = 0;
    const char* stopped = nullptr;  // "limit", "interrupted" or "output closed"
};

// Without a device and with `nothingSent` set the line says that instead: "nothing scanned:
// no adapter to send from".
std::string SummaryLine(const SummaryFacts& facts);

// The summary as one JSON object on one line, without the line end, with `SummaryLine`'s
// text in its "text" member.
std::string SummaryJson(const SummaryFacts& facts);

// The listening part of a scan that ended before its planned time: "stopped after 3.5 s of
// 25.0 s", with "at --limit N " after "stopped" when `limit` is not 0.
std::string StoppedText(double seconds, double plannedSeconds, std::size_t limit);

// The scanned part: `sentFrom` lists the adapters and addresses ("eth0 10.0.0.5, eth1
// 10.1.0.5"). `generation` is 0 for both; `listenText` says how long it listened
// ("listening 2.0 s", "rounds of 1.0 s").
std::string ScannedText(const std::string& sentFrom, int generation,
                        const std::string& listenText);

}  // namespace fpdcli

#endif
