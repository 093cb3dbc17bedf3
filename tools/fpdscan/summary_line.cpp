/*
 * Words the facts of a scan or watch as one text line or one JSON object. ScannedText makes the
 * phrase for the facts' `scanned` member, and StoppedText can supply the listening part of that
 * phrase. SummaryLine joins the pieces; SummaryJson embeds the finished line and adds the facts as
 * separate members. A reason in `nothingSent` wins in both forms: it displaces what was scanned in
 * the line, and the adapters and generations in the JSON.
 */
#include "summary_line.h"

#include <cstdio>

#include "json_writer.h"

namespace fpdcli {

std::string SummaryLine(const SummaryFacts& facts) {
    const std::size_t total = facts.network + facts.usb;
    char tail[48];
    std::snprintf(tail, sizeof tail, " in %.1f s", facts.seconds);
    // Returns before the time and the conflicts are added, so the line holds the reason alone.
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
    // Reached with devices found as well, as when only USB gave some; the reason then takes the
    // place of the scanned part.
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
    // Any value but 0 and 4 reads as generation 5.
    const char* generations = generation == 0   ? "generations 4 and 5"
                              : generation == 4 ? "generation 4"
                                                : "generation 5";
    return "sent from " + sentFrom + " (" + generations + "), " + listenText;
}

}  // namespace fpdcli

namespace fpdcli {

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string TextOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

std::string StoppedText(double seconds, double plannedSeconds, std::size_t limit) {
    char text[96];
    std::snprintf(text, sizeof text, "after %.1f s of %.1f s", seconds, plannedSeconds);
    // A limit of 5 gives "stopped at --limit 5 after 3.5 s of 25.0 s"; 0 leaves the limit out.
    return std::string("stopped ") + (limit > 0 ? "at --limit " + std::to_string(limit) + " " : "") +
           text;
}

std::string SummaryJson(const SummaryFacts& facts) {
    std::string out = "{\"schema\":" + JsonString(kSummarySchema);
    out += ",\"text\":" + JsonString(SummaryLine(facts));
    out += ",\"mode\":" + std::string(facts.watch ? "\"watch\"" : "\"scan\"");
    out += ",\"devices\":" + std::to_string(facts.network + facts.usb);
    out += ",\"network\":" + std::to_string(facts.network);
    out += ",\"usb\":" + std::to_string(facts.usb);
    out += ",\"conflicts\":" + std::to_string(facts.conflicts);
    out += ",\"seconds\":" + Number(facts.seconds);
    out += ",\"planned_seconds\":" + (facts.plannedSeconds > 0 ? Number(facts.plannedSeconds)
                                                                  : std::string("null"));
    out += ",\"stopped\":" + (facts.stopped != nullptr ? JsonString(facts.stopped)
                                                        : std::string("null"));
    // Null when nothing went out, even if `sentFrom` lists adapters.
    out += ",\"sent_from\":" + TextOrNull(facts.nothingSent.empty() ? facts.sentFrom : "");
    std::string generations = "null";
    // Stays null unless there are adapters and a request went out; otherwise it is a list, so 0
    // becomes [4,5] and 4 becomes [4].
    if (!facts.sentFrom.empty() && facts.nothingSent.empty())
        generations = facts.generation == 0 ? "[4,5]" : "[" + std::to_string(facts.generation) + "]";
    out += ",\"generations\":" + generations;
    out += ",\"nothing_sent\":" + TextOrNull(facts.nothingSent);
    out += '}';
    return out;
}

}  // namespace fpdcli
