#include "device_printer.h"

#include "json_writer.h"
#include "table_writer.h"

namespace fpdcli {

bool DevicePrinter::Header() {
    if (m_json) return true;
    return Write((m_watch ? "  " : "") + TableHeader() + "\n");
}

bool DevicePrinter::Device(const FoundDevice& device, char event) {
    const bool dump = m_withConfig && device.hasConfigBlock && event != '-';
    if (m_json) {
        const char eventText[2] = {event, '\0'};
        JsonLineOptions options;
        options.withConfigBlock = dump;
        options.event = event != 0 ? eventText : nullptr;
        return Write(DeviceJsonLine(device, options) + "\n");
    }
    std::string text;
    if (event != 0) {
        text += event;
        text += ' ';
    } else if (m_watch) {
        text += "  ";
    }
    text += TableRow(device) + "\n";
    if (dump)
        for (const auto& line : ConfigDumpLines(device.configBlock)) text += line + "\n";
    return Write(text);
}

bool DevicePrinter::Line(const std::string& text) { return Write(text + "\n"); }

bool DevicePrinter::Write(const std::string& text) {
    m_progress.Clear();
    std::fputs(text.c_str(), m_out);
    return std::fflush(m_out) == 0 && !std::ferror(m_out);
}

}  // namespace fpdcli
