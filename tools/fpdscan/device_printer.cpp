/*
 * Builds each device as one string, a table row or a JSON object, and passes it to Write. The
 * caller runs Header first, then Device for each find, then Footer; m_firstElement carries the
 * array's comma state from one Device call to the next. A style with jsonArray needs json as well,
 * because Device looks at jsonArray only in its JSON branch.
 */
#include "device_printer.h"

#include "json_writer.h"
#include "table_writer.h"

namespace fpdcli {

namespace {

// "+ 12:00:01 " before a watch row, and as many spaces before the header.
constexpr std::size_t kWatchMarkWidth = 11;

}  // namespace

bool DevicePrinter::Header() {
    if (m_style.jsonArray) return Write("[");
    if (m_style.json || !m_style.header) return true;
    std::string header = TableHeader(m_style.widths);
    if (m_style.watch) header = std::string("  TIME     ") + header;
    return Write(header + "\n");
}

bool DevicePrinter::Device(const FoundDevice& device, char event, const std::string& time) {
    const bool dump = m_style.withConfig && !device.configBlock.empty() && event != '-';
    if (m_style.json) {
        const char eventText[2] = {event, '\0'};
        JsonLineOptions options;
        options.withConfigBlock = dump;
        options.event = event != 0 ? eventText : nullptr;
        options.time = event != 0 && !time.empty() ? time.c_str() : nullptr;
        const std::string line = DeviceJsonLine(device, options);
        if (!m_style.jsonArray) return Write(line + "\n");
        const bool first = m_firstElement;
        m_firstElement = false;
        return Write((first ? "\n" : ",\n") + line);
    }
    std::string text;
    if (event != 0) {
        text += event;
        text += ' ';
        text += time;
        // Pads to the fixed width: "+ " and "12:00:01" make 10 characters, so one space is added
        // and the columns stay under the header.
        text.resize(kWatchMarkWidth, ' ');
    } else if (m_style.watch) {
        text.assign(kWatchMarkWidth, ' ');
    }
    text += TableRow(device, m_style.adaptersKnown, m_style.widths) + "\n";
    if (dump)
        for (const auto& line : ConfigDumpLines(device.configBlock)) text += line + "\n";
    return Write(text);
}

bool DevicePrinter::Footer() {
    if (!m_style.jsonArray) return true;
    // An array without elements comes out as [] on one line; otherwise the bracket needs its own
    // line break, since elements end without one.
    return Write(m_firstElement ? "]\n" : "\n]\n");
}

bool DevicePrinter::Line(const std::string& text) { return Write(text + "\n"); }

bool DevicePrinter::Write(const std::string& text) {
    m_progress.Clear();
    std::fputs(text.c_str(), m_out);
    // The stream's error flag stays set, so after one failed write later calls return false too.
    return std::fflush(m_out) == 0 && !std::ferror(m_out);
}

}  // namespace fpdcli
