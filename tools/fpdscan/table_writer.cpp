#include "table_writer.h"

#include <cstdio>

namespace fpdcli {

namespace {

// `text` padded with spaces to `width`, always followed by at least one space.
std::string Cell(const std::string& text, std::size_t width) {
    std::string out = text;
    out.append(text.size() < width ? width - text.size() : 1, ' ');
    return out;
}

std::string ProductText(int32_t productCode) {
    const std::string model = ModelName(productCode);
    std::string out = std::to_string(productCode);
    if (!model.empty()) out += " (" + model + ")";
    return out;
}

}  // namespace

std::string TerminalText(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", b);
            out += escape;
        }
    }
    return out;
}

std::string TableHeader() {
    return Cell("SOURCE", kSourceWidth) + Cell("ADDRESS", kAddressWidth) +
           Cell("PRODUCT", kProductWidth) + Cell("CONFIG", kConfigWidth) +
           Cell("ADAPTER", kAdapterWidth) + Cell("NOTE", kNoteWidth) + "SERIAL/NAME";
}

std::string TableRow(const FoundDevice& device, bool adaptersKnown) {
    if (device.source == DeviceSource::Usb) {
        return Cell("usb", kSourceWidth) + Cell("-", kAddressWidth) +
               Cell(ProductText(device.productCode), kProductWidth) + Cell("-", kConfigWidth) +
               Cell("-", kAdapterWidth) + Cell("-", kNoteWidth) + TerminalText(device.name);
    }
    const std::string config =
        device.hasConfigBlock ? std::to_string(device.configByte) : std::string("-");
    const bool placed = !device.interfaceName.empty();
    const std::string adapter =
        placed ? TerminalText(device.interfaceName) + " " + device.localAddress : "-";
    std::string note = "-";
    if (device.conflict != nullptr)
        note = "conflict";
    else if (device.offSubnet || (adaptersKnown && !placed))
        note = "off-subnet";
    return Cell("network", kSourceWidth) + Cell(TerminalText(device.address), kAddressWidth) +
           Cell(ProductText(device.productCode), kProductWidth) + Cell(config, kConfigWidth) +
           Cell(adapter, kAdapterWidth) + Cell(note, kNoteWidth) + TerminalText(device.serial);
}

std::vector<std::string> ConfigDumpLines(const std::vector<unsigned char>& block) {
    std::vector<std::string> lines;
    for (std::size_t row = 0; row < block.size(); row += 16) {
        char text[32];
        std::snprintf(text, sizeof text, "    %03zx ", row);
        std::string line = text;
        std::string ascii;
        for (std::size_t i = row; i < row + 16; ++i) {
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
