/*
 * Formats devices as padded text cells and configuration blocks as hex lines, without printing
 * anything. The widths are chosen once by WidthsForTerminal; the header and the rows line up only
 * when they are given the same set.
 */
#include "table_writer.h"

#include <algorithm>
#include <cstdio>

namespace fpdcli {

namespace {

// `text` padded with spaces to `width`, always followed by at least one space.
std::string Cell(const std::string& text, std::size_t width) {
    std::string out = text;
    // A text that fills its column still gets one space: at width 8, "network" is padded to 8
    // characters, while an 8-character text becomes 9 and shifts the rest of its row.
    out.append(text.size() < width ? width - text.size() : 1, ' ');
    return out;
}

std::string ProductText(int32_t productCode, bool withModel) {
    const std::string model = ModelName(productCode);
    std::string out = std::to_string(productCode);
    if (withModel && !model.empty()) out += " (" + model + ")";
    return out;
}

}  // namespace

TableWidths WidthsForTerminal(int columns, const std::vector<std::string>& adapterTexts) {
    const TableWidths standard;
    // The standard columns total 87, so with 19 for the serial the switch lies at 106: a terminal
    // of 105 columns gets the compact set.
    if (columns <= 0 || static_cast<std::size_t>(columns) >= standard.Total() + kUsualLastColumn)
        return standard;
    // The longest text of each column and one space: "network", "255.255.255.255",
    // "65535", "CONFIG", "off-subnet".
    TableWidths compact;
    compact.source = 8;
    compact.address = 16;
    compact.product = 8;
    compact.models = false;
    compact.config = 7;
    compact.note = 11;
    // Starting from the heading keeps the column at least 8 wide when there are no adapters.
    std::size_t adapter = std::string("ADAPTER").size();
    for (const auto& text : adapterTexts) adapter = std::max(adapter, text.size());
    compact.adapter = std::min(adapter + 1, standard.adapter);
    return compact;
}

std::string TableHeader(const TableWidths& w) {
    return Cell("SOURCE", w.source) + Cell("ADDRESS", w.address) + Cell("PRODUCT", w.product) +
           Cell("CONFIG", w.config) + Cell("ADAPTER", w.adapter) + Cell("NOTE", w.note) +
           "SERIAL/NAME";
}

std::string TableRow(const FoundDevice& device, bool adaptersKnown, const TableWidths& w) {
    if (device.source == DeviceSource::Usb) {
        return Cell("usb", w.source) + Cell("-", w.address) +
               Cell(ProductText(device.productCode, w.models), w.product) + Cell("-", w.config) +
               Cell("-", w.adapter) + Cell("-", w.note) + TerminalText(device.name);
    }
    const std::string config =
        device.hasConfigBlock ? std::to_string(device.configByte) : std::string("-");
    const bool placed = !device.interfaceName.empty();
    const std::string adapter =
        placed ? TerminalText(device.interfaceName) + " " + device.localAddress : "-";
    // A conflict wins over off-subnet. A device without an interface is called off-subnet only
    // when the adapters are known, since otherwise the empty name proves nothing.
    std::string note = "-";
    if (device.conflict != nullptr)
        note = "conflict";
    else if (device.offSubnet || (adaptersKnown && !placed))
        note = "off-subnet";
    return Cell("network", w.source) + Cell(TerminalText(device.address), w.address) +
           Cell(ProductText(device.productCode, w.models), w.product) + Cell(config, w.config) +
           Cell(adapter, w.adapter) + Cell(note, w.note) + TerminalText(device.serial);
}

std::vector<std::string> ConfigDumpLines(const std::vector<unsigned char>& block) {
    std::vector<std::string> lines;
    for (std::size_t row = 0; row < block.size(); row += 16) {
        char text[32];
        std::snprintf(text, sizeof text, "    %03zx ", row);
        std::string line = text;
        std::string ascii;
        for (std::size_t i = row; i < row + 16; ++i) {
            // Three blanks replace one " xx" group, so the ASCII part of a short last line starts
            // in the same column as above.
            if (i >= block.size()) {
                line += "   ";
                continue;
            }
            std::snprintf(text, sizeof text, " %02x", block[i]);
            line += text;
            ascii += block[i] >= 0x20 && block[i] < 0x7F ? static_cast<char>(block[i]) : '.';
        }
        lines.push_back(line + "  |" + ascii + "|");
    }
    return lines;
}

}  // namespace fpdcli
