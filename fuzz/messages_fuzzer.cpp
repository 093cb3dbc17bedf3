// The texts that the tools build from names of the local system and from arguments: fpdsim's
// usage errors, doctor's adapter lines, fpdscan's port, competitor and summary texts. Any
// local user can fill a process or adapter name with terminal control sequences, so no
// message may carry a control byte (below 0x20, 0x7F) or any byte outside ASCII, which could
// begin a C1 control or a reordering character in UTF-8.
//
// Input: NUL-separated fields: fpdsim's arguments first, up to an empty field, then an
// adapter name, a process name and an address text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "doctor_adapters.h"
#include "doctor_line.h"
#include "failure_text.h"
#include "fpdscan/terminal_text.h"
#include "fpdsim/options.h"
#include "summary_line.h"

namespace {

void RequireTerminalSafe(const std::string& text) {
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b >= 0x7F) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            fields.emplace_back();
        } else {
            fields.back() += static_cast<char>(data[i]);
        }
    }
    std::size_t at = 0;
    std::vector<std::string> args;
    while (at < fields.size() && !fields[at].empty()) args.push_back(fields[at++]);
    ++at;
    const std::string adapter = at < fields.size() ? fields[at] : std::string();
    const std::string process = at + 1 < fields.size() ? fields[at + 1] : std::string();
    const std::string address = at + 2 < fields.size() ? fields[at + 2] : std::string();

    try {
        (void)fpdsim::ParseCommandLine(args);
    } catch (const fpdsim::UsageError& error) {
        RequireTerminalSafe("fpdsim: " + fpdcli::TerminalText(error.what()));
    } catch (const std::exception&) {
    }

    fpdcli::AdapterReading reading;
    reading.adapters.push_back({adapter, {address, "0.0.0.0"}, {"255.255.255.0"}});
    for (const fpdcli::DoctorLine& line : fpdcli::CheckAdapters(reading))
        RequireTerminalSafe(fpdcli::FormatDoctorLine(line));

    const std::string holder = "pid 42 (" + fpdcli::TerminalText(process) + ")";
    RequireTerminalSafe(fpdcli::PortFailureText(98, holder));
    RequireTerminalSafe(fpdcli::CompetitorText(holder));
    fpdcli::SummaryFacts facts;
    facts.network = size % 3;
    facts.scanned = fpdcli::ScannedText(fpdcli::TerminalText(adapter) + " 10.77.1.1", 0,
                                        "listening 1.0 s");
    facts.competitors = holder;
    RequireTerminalSafe(fpdcli::SummaryLine(facts));
    return 0;
}
