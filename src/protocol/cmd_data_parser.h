// Codecs between a broadcast frame and its datagram form, one per protocol generation.
// Codecs hold no state; any number of calls may run at once into different destinations.
#ifndef FPDSCAN_PROTOCOL_CMD_DATA_PARSER_H
#define FPDSCAN_PROTOCOL_CMD_DATA_PARSER_H

#include <cstdint>

// A codec. Encode turns a frame into its datagram form, Decode a datagram into its frame.
// Both write the produced byte count to *outLength; an operation that does nothing (null
// pointers, too short an input) leaves *outLength and the destination as they were. The
// destination must have room for the produced form; the operations take no capacity.
class iCmdDataParser {
public:
    virtual ~iCmdDataParser() = default;
    virtual void Encode(const unsigned char* source, int32_t length, unsigned char* destination,
                        int32_t* outLength) = 0;
    virtual void Decode(const unsigned char* source, int32_t length, unsigned char* destination,
                        int32_t* outLength) = 0;
};

// Generation 4: the datagram is the frame itself. Both directions are the same plain copy of
// `length` bytes, done when both pointers are set and `length` is above 0.
class E4CmdDataParser final : public iCmdDataParser {
public:
    void Encode(const unsigned char* source, int32_t length, unsigned char* destination,
                int32_t* outLength) override;
    void Decode(const unsigned char* source, int32_t length, unsigned char* destination,
                int32_t* outLength) override;
};

// Generation 5: the datagram is a 24-byte header (e5_header.h) followed by the frame.
// Encode writes the header of a frame datagram (mark, kind 1, everything else 0) and the
// frame; it needs `length` of 0 or more. Decode drops the first 24 bytes unread and needs
// more than 24.
class E5CmdDataParser final : public iCmdDataParser {
public:
    void Encode(const unsigned char* source, int32_t length, unsigned char* destination,
                int32_t* outLength) override;
    void Decode(const unsigned char* source, int32_t length, unsigned char* destination,
                int32_t* outLength) override;
};

#endif  // FPDSCAN_PROTOCOL_CMD_DATA_PARSER_H
