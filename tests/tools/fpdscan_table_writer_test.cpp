/*
 * Pins the exact text the table writer produces: the header, device rows, escaped strings and the
 * hex dump of a config block. Devices are filled by hand or through Net, passed to TableRow and
 * compared with literal lines, so a changed width or placeholder fails here. The widths test
 * passes the result of WidthsForTerminal back into TableHeader and TableRow, which ties the
 * computed widths to the printed columns.
 */
#include <gtest/gtest.h>

#include <string>

#include "table_writer.h"
#include "fpdscan_test_records.h"

namespace fpdcli {
namespace {

using namespace testing_records;

TEST(TableWriter, RowsLineUpUnderTheHeader) {
    FoundDevice config = Net("255.255.255.255", "ABCDEFGHIJKLMNOPQRS", 65535);
    config.hasConfigBlock = true;
    config.configByte = 255;
    FoundDevice usb;
    usb.source = DeviceSource::Usb;
    usb.name = "vornC-100";
    usb.productCode = 146;

    // Exact lines: every column starts where the header's does, whatever the widths inside.
    EXPECT_EQ(TableHeader(),
              "SOURCE   ADDRESS          PRODUCT          CONFIG  ADAPTER                  NOTE       "
              "SERIAL/NAME");
    // Product 229 gets a model note, as 146 does below, while 7 and 65535 are printed bare. A
    // field without a value becomes a dash, so no cell is blank.
    EXPECT_EQ(TableRow(Net("10.77.0.2", "AB12345678901", 229)),
              "network  10.77.0.2        229 (model 4)    -       -                        -          AB12345678901");
    EXPECT_EQ(TableRow(Net("1.2.3.4", "X", 7)),
              "network  1.2.3.4          7                -       -                        -          X");
    EXPECT_EQ(TableRow(config),
              "network  255.255.255.255  65535            255     -                        -          ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(TableRow(usb), "usb      -                146 (model C)    -       -                        -          vornC-100");
    // The adapter and note columns: placed, off the adapters' subnets, in a conflict.
    FoundDevice placed = Net("10.77.1.20", "AB12345678901", 229);
    placed.interfaceName = "veth-a";
    placed.localAddress = "10.77.1.1";
    EXPECT_EQ(TableRow(placed, true),
              "network  10.77.1.20       229 (model 4)    -       veth-a 10.77.1.1         -          "
              "AB12345678901");
    FoundDevice stray = Net("192.168.7.7", "AB12345678901", 229);
    // ADAPTER starts at offset 51, after columns of 9, 17, 17 and 8 characters. The stray device
    // has no interface name, which the true argument turns into the off-subnet note; with false
    // the note stays a dash.
    EXPECT_EQ(TableRow(stray, true).substr(51),
              "-                        off-subnet AB12345678901");
    EXPECT_EQ(TableRow(stray, false).substr(51), "-                        -          AB12345678901");
    placed.conflict = "address";
    EXPECT_EQ(TableRow(placed, true).substr(51),
              "veth-a 10.77.1.1         conflict   AB12345678901");
    // SOURCE is left out because it starts at 0, where column - 1 would wrap around.
    const std::string header = TableHeader();
    for (const std::string& row : {TableRow(config), TableRow(usb), TableRow(placed, true)})
        for (const char* title : {"ADDRESS", "PRODUCT", "CONFIG", "ADAPTER", "NOTE", "SERIAL/NAME"}) {
            const std::size_t column = header.find(title);
            EXPECT_EQ(row[column - 1], ' ');
            EXPECT_NE(row[column], ' ') << row << " at " << title;
        }
}

TEST(TableWriter, EscapesEveryByteThatIsNotPrintableAscii) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The backslash is doubled so that a typed \x1b stays distinct from an escaped byte. Bytes
    // from 0x7f up are escaped singly, so a two-byte UTF-8 letter becomes two escapes. Space and
    // tilde are the ends of the range that passes unchanged.
    const Case cases[] = {
        {"AB12345678901", "AB12345678901"},
        {"\x1b[2J", "\\x1b[2J"},
        {"a\\b", "a\\\\b"},
        {"\r\n\t", "\\x0d\\x0a\\x09"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
        {"\xC3\xA9", "\\xc3\\xa9"},
        {" ~", " ~"},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminalText(c.in), c.out);

    // In a row too: a serial cannot move the cursor or end the line.
    const std::string row = TableRow(Net("10.77.0.2", "\x1b]0;owned\x07\n", 229));
    EXPECT_EQ(row.find('\x1b'), std::string::npos);
    EXPECT_EQ(row.find('\n'), std::string::npos);
    EXPECT_NE(row.find("\\x1b]0;owned\\x07\\x0a"), std::string::npos);
}

TEST(TableWriter, ConfigDumpShowsAllBytesWithOffsets) {
    std::vector<unsigned char> block(512);
    // The cast wraps at 256, so the second half repeats 00 to ff. The last line would show only
    // dots on the right without the two letters put at 0x1f0.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i);
    block[0x1f0] = 'H';
    block[0x1f1] = 'i';
    const auto lines = ConfigDumpLines(block);
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0],
              "    000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f  |................|");
    EXPECT_EQ(lines[4],
              "    040  40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f  |@ABCDEFGHIJKLMNO|");
    EXPECT_EQ(lines[31],
              "    1f0  48 69 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff  |Hi..............|");
}

}  // namespace
}  // namespace fpdcli

namespace fpdcli {
namespace {

// A terminal too narrow for the standard columns gets columns only as wide as their texts,
// the adapter column as wide as the longest adapter; nothing is cut, and a pipe or a wide
// terminal keeps the standard layout.
TEST(TableWidths, FollowTheTerminal) {
    const std::vector<std::string> adapters = {"loopback 127.0.0.1", "eth0 10.77.1.1"};
    const TableWidths standard;
    EXPECT_EQ(WidthsForTerminal(0, adapters).Total(), standard.Total());
    EXPECT_EQ(WidthsForTerminal(200, adapters).Total(), standard.Total());
    // The exact boundary: a terminal that just holds the standard columns and the usual last
    // column still gets them.
    EXPECT_EQ(WidthsForTerminal(static_cast<int>(standard.Total() + kUsualLastColumn), adapters)
                  .Total(),
              standard.Total());
    const TableWidths compact = WidthsForTerminal(80, adapters);
    EXPECT_EQ(compact.adapter, std::string("loopback 127.0.0.1").size() + 1);
    // 88 is more than the 80 asked for: the compact widths follow the texts and do not shrink
    // further to fit.
    EXPECT_EQ(compact.Total() + kUsualLastColumn, 88u);  // 82 with a 13-character serial

    FoundDevice d;
    d.source = DeviceSource::Network;
    d.address = "255.255.255.255";
    d.productCode = 229;
    d.serial = "GH12345678901234567";
    d.hasConfigBlock = true;
    d.configByte = 255;
    d.interfaceName = "loopback";
    d.localAddress = "127.0.0.1";
    d.conflict = "address";
    EXPECT_EQ(TableHeader(compact),
              "SOURCE  ADDRESS         PRODUCT CONFIG ADAPTER            NOTE       SERIAL/NAME");
    EXPECT_EQ(TableRow(d, true, compact),
              "network 255.255.255.255 229     255    loopback 127.0.0.1 conflict   "
              "GH12345678901234567");
    // The local address stays set, yet the adapter cell becomes a dash, because the empty
    // interface name decides it.
    d.conflict = nullptr;
    d.interfaceName.clear();
    EXPECT_NE(TableRow(d, true, compact).find(" -                  off-subnet GH"),
              std::string::npos)
        << TableRow(d, true, compact);
}

}  // namespace
}  // namespace fpdcli
