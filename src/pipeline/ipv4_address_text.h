// Dotted-decimal text of an IPv4 address, written straight into a fixed text field without
// any allocation or locale-dependent formatting.
#ifndef FPDSCAN_PIPELINE_IPV4_ADDRESS_TEXT_H
#define FPDSCAN_PIPELINE_IPV4_ADDRESS_TEXT_H

#include <cstddef>

// The longest text, "255.255.255.255", and its terminating NUL.
constexpr std::size_t kIPv4TextFieldSize = 16;

// Writes the four octets (network order: octets[0] comes first) as dotted-decimal text into
// `field` and fills the rest of its kIPv4TextFieldSize bytes with NUL.
inline void WriteIPv4Text(const unsigned char* octets, char* field) {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned int v = octets[i];
        if (v >= 100) field[at++] = static_cast<char>('0' + v / 100);
        if (v >= 10) field[at++] = static_cast<char>('0' + v / 10 % 10);
        field[at++] = static_cast<char>('0' + v % 10);
        if (i < 3) field[at++] = '.';
    }
    while (at < kIPv4TextFieldSize) field[at++] = '\0';
}

#endif  // FPDSCAN_PIPELINE_IPV4_ADDRESS_TEXT_H
