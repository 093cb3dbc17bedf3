// DevicePrinter: writes devices and watch events to the output, as table rows, JSON lines or
// one JSON array, flushing each device so that a reader of a pipe sees it as soon as it is
// found (the array is written element by element). The progress line is cleared before each
// write; its next redraw puts it back.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DEVICE_PRINTER_H
#define FPDSCAN_TOOLS_FPDSCAN_DEVICE_PRINTER_H

#include <cstdio>
#include <string>

#include "found_device.h"
#include "progress_line.h"
#include "table_writer.h"

namespace fpdcli {

struct PrinterStyle {
    bool json = false;
    bool jsonArray = false;
    bool withConfig = false;
    bool watch = false;          // rows carry an event mark and a time
    bool adaptersKnown = false;  // a network row without an adapter is "off-subnet"
    bool header = true;          // the table's header line
    TableWidths widths;          // of the table's columns
};

class DevicePrinter {
public:
    DevicePrinter(std::FILE* out, ProgressLine& progress, const PrinterStyle& style)
        : m_out(out), m_progress(progress), m_style(style) {}

    // The table header, or the opening of the JSON array (nothing for JSON lines). Watch
    // output is indented to leave room for the event mark and the time.
    bool Header();

    // One device; `event` is '+', '=' or '-' in watch output, 0 otherwise, and `time` its
    // time (RFC 3339 for JSON, the time of day for the table). With --config a device that
    // carries a configuration block is followed by its dump (table) or gets a
    // "config_block" field (JSON); a lost device's block is not repeated. Returns false when
    // the output cannot be written.
    bool Device(const FoundDevice& device, char event = 0, const std::string& time = "");

    // Closes the JSON array; nothing otherwise.
    bool Footer();

    // A line of text, such as the summary.
    bool Line(const std::string& text);

private:
    bool Write(const std::string& text);

    std::FILE* m_out;
    ProgressLine& m_progress;
    PrinterStyle m_style;
    bool m_firstElement = true;
};

}  // namespace fpdcli

#endif
