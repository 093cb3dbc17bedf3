// The one test of well-formed UTF-8 that the JSON writer and the metrics share: serials are
// untrusted bytes from the network, and only well-formed sequences pass through as text.
#ifndef FPDSCAN_TOOLS_FPDSCAN_UTF8_SEQUENCE_H
#define FPDSCAN_TOOLS_FPDSCAN_UTF8_SEQUENCE_H

#include <cstddef>
#include <string>

namespace fpdcli {

// Length of the well-formed UTF-8 sequence at s[i] of at least two bytes, or 0 when the
// bytes there are not one (overlong forms, surrogates and values above U+10FFFF are not).
std::size_t MultiByteLength(const std::string& s, std::size_t i);

}  // namespace fpdcli

#endif
