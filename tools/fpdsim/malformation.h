// The deliberately broken replies the simulator can send instead of a good one.
#ifndef FPDSIM_MALFORMATION_H
#define FPDSIM_MALFORMATION_H

#include <optional>
#include <string>

namespace fpdsim {

enum class Malformation {
    None,
    BadPrefix,         // frame bytes 0..1 are 55 AC
    BadMarker,         // frame byte 4 is 0x56
    BadMark,           // generation 5 only: header mark bytes 71 5F AB 9D
    ShortLength,       // L is one more than the frame holds
    WrongCommand,      // command byte 0x61
    UnknownVariant,    // variant byte 0x01
    NoFlag,            // long layout only: byte 9 is 0x00 instead of 0x80
    TruncatedPayload,  // payload one byte shorter than its variant needs, L to match
    ShortFrame,        // only the first 11 frame bytes
    HeaderOnly,        // generation 5 only: the 24-byte header without a frame
    Empty,             // a datagram of zero bytes
    Oversized,         // the good datagram padded with zero bytes to 1472 bytes
};

// The command-line name of `kind` ("bad-marker"); "none" for Malformation::None.
const char* MalformationName(Malformation kind);

// The malformation named `name`, or nothing for an unknown name.
std::optional<Malformation> ParseMalformation(const std::string& name);

// Every command-line name, separated by ", ", for help and error texts.
std::string MalformationNames();

}  // namespace fpdsim

#endif
