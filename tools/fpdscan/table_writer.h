// The aligned text table of devices. Columns have fixed widths, so rows printed one at a
// time as devices are found line up under the header; the serial or name comes last since
// only it can be long. Text from the wire is shown with every byte outside printable ASCII
// (and the backslash) escaped as \xNN or \\, so that no byte of it reaches the terminal raw.
#ifndef FPDSCAN_TOOLS_FPDSCAN_TABLE_WRITER_H
#define FPDSCAN_TOOLS_FPDSCAN_TABLE_WRITER_H

#include <array>
#include <string>
#include <vector>

#include "found_device.h"
#include "terminal_text.h"

namespace fpdcli {

// Widths of the columns before the last one, spaces included.
constexpr std::size_t kSourceWidth = 9;
constexpr std::size_t kAddressWidth = 17;
constexpr std::size_t kProductWidth = 17;
constexpr std::size_t kConfigWidth = 8;
constexpr std::size_t kAdapterWidth = 25;
constexpr std::size_t kNoteWidth = 11;

// The widths of the columns before the last one, spaces included: the standard ones, or a
// compact set for a terminal too narrow for them.
struct TableWidths {
    std::size_t source = kSourceWidth;
    std::size_t address = kAddressWidth;
    std::size_t product = kProductWidth;
    std::size_t config = kConfigWidth;
    std::size_t adapter = kAdapterWidth;
    std::size_t note = kNoteWidth;
    bool models = true;  // the product column names the model after the code

    std::size_t Total() const { return source + address + product + config + adapter + note; }
};

// The longest serial or name a row usually ends with (a 19-character serial).
constexpr std::size_t kUsualLastColumn = 19;

// The widths for a terminal of `columns` (0: not a terminal, or its width unknown): the
// standard ones when a row with a usual serial fits, or when nothing is known; otherwise
// each column only as wide as its longest text, the adapter column as wide as the longest
// of `adapterTexts` ("eth0 10.77.1.1"), and the product column with the code alone. Text is
// never cut.
TableWidths WidthsForTerminal(int columns, const std::vector<std::string>& adapterTexts);

// The header line, without the line end.
std::string TableHeader(const TableWidths& widths = TableWidths{});

// One device as a table line, without the line end. The config column shows the
// configuration byte of configuration replies and "-" for other devices; the adapter column
// the interface and local address whose subnet holds the device's address; the note column
// "conflict" for an address conflict and "off-subnet" for an address no adapter's subnet
// holds (when `adaptersKnown`).
std::string TableRow(const FoundDevice& device, bool adaptersKnown = false,
                     const TableWidths& widths = TableWidths{});

// The configuration block as lines of 16 bytes (32 for the full 512): indented offset, hex
// bytes and the printable ASCII characters ('.' for others), without line ends. A short last
// line is filled with blanks.
std::vector<std::string> ConfigDumpLines(const std::vector<unsigned char>& block);

}  // namespace fpdcli

#endif
