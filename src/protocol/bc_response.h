// CBCResponse: a read-only view over one received broadcast frame, whose fields are
// properties computed from the frame bytes at each call. The view does not own the frame and
// never reads outside its m_frameLength bytes: a field byte outside the frame reads as 0.
// Its properties point at this object, so the view can be neither copied nor moved; their
// getters come from one table built on first use and shared by every view.
#ifndef FPDSCAN_PROTOCOL_BC_RESPONSE_H
#define FPDSCAN_PROTOCOL_BC_RESPONSE_H

#include <cstdint>

#include "protocol/broadcast_frame.h"
#include "protocol/property.h"

class CBCResponse {
public:
    // A view over no frame: every field byte reads as 0.
    CBCResponse();
    // A view over the `frameLength` bytes at `frame`, read position 0.
    CBCResponse(const unsigned char* frame, uint16_t frameLength);
    virtual ~CBCResponse() = default;

    CBCResponse(const CBCResponse&) = delete;
    CBCResponse& operator=(const CBCResponse&) = delete;

    // Points the view at another frame and rewinds the read position.
    void Attach(const unsigned char* frame, uint16_t frameLength);

    // Copies `count` payload bytes from the read position to `destination` and advances the
    // position. Returns false, touching nothing, when the prefix is not BCPrefix_Frame or
    // fewer than `count` payload bytes remain within both the body length and the frame.
    bool ReadData(unsigned char* destination, unsigned short count);

    // ReadData without the copy: returns where the `count` payload bytes at the read position
    // lie in the frame and advances the position, or returns null, changing nothing, where
    // ReadData would return false.
    const unsigned char* TakeData(unsigned short count);

    const unsigned char* Data() const { return m_data; }
    uint16_t FrameLength() const { return m_frameLength; }
    uint16_t ReadPos() const { return m_readPos; }

    Property<CBCResponse, Enm_BCPrefix> prefix;           // bytes 0 and 1, little-endian
    Property<CBCResponse, const unsigned char&> layout;   // byte 2
    Property<CBCResponse, unsigned short> length;         // body length L, big-endian at byte 5
    Property<CBCResponse, unsigned short> dataLength;     // payload bytes: L - 3 (short), L - 5
    Property<CBCResponse, const unsigned char&> sequence; // byte 7
    Property<CBCResponse, const unsigned char&> byte8;    // byte 8
    Property<CBCResponse, const unsigned char&> byte9;    // byte 9: the long layout's flag byte
    Property<CBCResponse, const unsigned char&> command;  // byte 9 (short layout) or byte 10
    Property<CBCResponse, const unsigned char&> byte11;   // byte 11

private:
    struct Getters;
    static const Getters& GetterTable();

    const unsigned char& Byte(int32_t offset) const;
    bool IsShortLayout() const;
    int32_t PayloadOffset() const;

    Enm_BCPrefix GetPrefix() const;
    const unsigned char& GetLayout() const;
    unsigned short GetLength() const;
    unsigned short GetDataLength() const;
    const unsigned char& GetSequence() const;
    const unsigned char& GetByte8() const;
    const unsigned char& GetByte9() const;
    const unsigned char& GetCommand() const;
    const unsigned char& GetByte11() const;

    const unsigned char* m_data;
    uint16_t m_frameLength;
    uint16_t m_readPos;
};

#endif  // FPDSCAN_PROTOCOL_BC_RESPONSE_H
