// Lower-case hex text of a byte string, two digits per byte, no separators.
#ifndef FPDSCAN_TOOLS_FPDSCAN_HEX_TEXT_H
#define FPDSCAN_TOOLS_FPDSCAN_HEX_TEXT_H

#include <string>

namespace fpdcli {

std::string HexText(const std::string& bytes);

}  // namespace fpdcli

#endif
