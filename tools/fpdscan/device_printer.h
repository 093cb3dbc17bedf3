// DevicePrinter: writes devices and watch events to the output, as table rows or JSON
// lines, flushing each line so that a reader of a pipe sees a device as soon as it is
// found. The progress line is cleared before each write; its next redraw puts it back.
#ifndef FPDSCAN_TOOLS_FPDSCAN_DEVICE_PRINTER_H
#define FPDSCAN_TOOLS_FPDSCAN_DEVICE_PRINTER_H

#include <cstdio>
#include <string>

#include "found_device.h"
#include "progress_line.h"

namespace fpdcli {

class DevicePrinter {
public:
    DevicePrinter(std::FILE* out, ProgressLine& progress, bool json, bool withConfig, bool watch)
        : m_out(out),
          m_progress(progress),
          m_json(json),
          m_withConfig(withConfig),
          m_watch(watch) {}

    // The table header (nothing for JSON). Watch output is indented by two columns to leave
    // room for the event mark.
    bool Header();

    // One device; `event` is '+' or '-' in watch output, 0 otherwise. With --config a
    // device that carries a configuration block is followed by its dump (table) or gets a
    // "config_block" field (JSON); a lost device's block is not repeated. Returns false when
    // the output cannot be written.
    bool Device(const FoundDevice& device, char event = 0);

    // A line of text, such as the summary.
    bool Line(const std::string& text);

private:
    bool Write(const std::string& text);

    std::FILE* m_out;
    ProgressLine& m_progress;
    bool m_json;
    bool m_withConfig;
    bool m_watch;
};

}  // namespace fpdcli

#endif
