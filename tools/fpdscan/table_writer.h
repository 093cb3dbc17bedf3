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

// The header line, without the line end.
std::string TableHeader();

// One device as a table line, without the line end. The config column shows the
// configuration byte of configuration replies and "-" for other devices; the adapter column
// the interface and local address whose subnet holds the device's address; the note column
// "conflict" for an address conflict and "off-subnet" for an address no adapter's subnet
// holds (when `adaptersKnown`).
std::string TableRow(const FoundDevice& device, bool adaptersKnown = false);

// The configuration block as lines of 16 bytes (32 for the full 512): indented offset, hex
// bytes and the printable ASCII characters ('.' for others), without line ends. A short last
// line is filled with blanks.
std::vector<std::string> ConfigDumpLines(const std::vector<unsigned char>& block);

}  // namespace fpdcli

#endif
