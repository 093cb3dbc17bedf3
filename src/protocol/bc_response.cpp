/*
 * Decodes frame fields on demand and hands out the payload in sequence. Field getters read through
 * Byte, which checks the frame's end, while TakeData makes its own check for a whole run of bytes
 * and ReadData copies what it yields. The layout byte steers both the command's position and the
 * payload's start and length. The frame's memory must stay valid while the view or a pointer from
 * TakeData is in use.
 */
#include "protocol/bc_response.h"

#include <cstring>

#include <boost/bind/bind.hpp>

namespace {

// Byte returns a reference, so an absent byte needs an object that outlives the call.
const unsigned char kAbsentByte = 0;

// Body bytes ahead of the payload: command and two more in the short layout, flag byte,
// command and three more in the long one.
constexpr unsigned short kShortFixedPart = 3;
constexpr unsigned short kLongFixedPart = 5;
// The body starts at byte 7, so these are 7 + 3 and 7 + 5; change them together with the fixed
// parts.
constexpr int32_t kShortPayloadOffset = 10;
constexpr int32_t kLongPayloadOffset = 12;

}  // namespace

// GetterTable fills these by position, so the order here must match its initializer. Swapping two
// members of the same type would still compile and mix up the fields.
struct CBCResponse::Getters {
    Property<CBCResponse, Enm_BCPrefix>::Slots prefix;
    Property<CBCResponse, const unsigned char&>::Slots layout;
    Property<CBCResponse, unsigned short>::Slots length;
    Property<CBCResponse, unsigned short>::Slots dataLength;
    Property<CBCResponse, const unsigned char&>::Slots sequence;
    Property<CBCResponse, const unsigned char&>::Slots byte8;
    Property<CBCResponse, const unsigned char&>::Slots byte9;
    Property<CBCResponse, const unsigned char&>::Slots command;
    Property<CBCResponse, const unsigned char&>::Slots byte11;
};

const CBCResponse::Getters& CBCResponse::GetterTable() {
    using boost::placeholders::_1;
    static const Getters table = {
        {boost::bind(&CBCResponse::GetPrefix, _1), {}, {}},
        {boost::bind(&CBCResponse::GetLayout, _1), {}, {}},
        {boost::bind(&CBCResponse::GetLength, _1), {}, {}},
        {boost::bind(&CBCResponse::GetDataLength, _1), {}, {}},
        {boost::bind(&CBCResponse::GetSequence, _1), {}, {}},
        {boost::bind(&CBCResponse::GetByte8, _1), {}, {}},
        {boost::bind(&CBCResponse::GetByte9, _1), {}, {}},
        {boost::bind(&CBCResponse::GetCommand, _1), {}, {}},
        {boost::bind(&CBCResponse::GetByte11, _1), {}, {}},
    };
    return table;
}

CBCResponse::CBCResponse()
    : prefix(GetterTable().prefix, *this),
      layout(GetterTable().layout, *this),
      length(GetterTable().length, *this),
      dataLength(GetterTable().dataLength, *this),
      sequence(GetterTable().sequence, *this),
      byte8(GetterTable().byte8, *this),
      byte9(GetterTable().byte9, *this),
      command(GetterTable().command, *this),
      byte11(GetterTable().byte11, *this),
      m_data(nullptr),
      m_frameLength(0),
      m_readPos(0) {}

CBCResponse::CBCResponse(const unsigned char* frame, uint16_t frameLength) : CBCResponse() {
    Attach(frame, frameLength);
}

void CBCResponse::Attach(const unsigned char* frame, uint16_t frameLength) {
    m_data = frame;
    // A null frame gets length 0 whatever the caller passed.
    m_frameLength = frame == nullptr ? 0 : frameLength;
    m_readPos = 0;
}

const unsigned char* CBCResponse::TakeData(unsigned short count) {
    if (m_data == nullptr || prefix() != BCPrefix_Frame) {
        return nullptr;
    }
    // Summed in 32 bits because two 16-bit values can pass 65535 and would wrap to a small,
    // acceptable-looking end.
    const int32_t end = static_cast<int32_t>(m_readPos) + count;
    const int32_t payloadOffset = PayloadOffset();
    // The body length is only what the frame claims, so the received size is checked too. In the
    // short layout a body length of 8 promises 5 payload bytes, but a 13-byte frame holds just 3
    // after offset 10, and taking 4 fails.
    if (end > dataLength() || payloadOffset + end > m_frameLength) {
        return nullptr;
    }
    const unsigned char* taken = m_data + payloadOffset + m_readPos;
    // The cast loses nothing, since end is at most dataLength().
    m_readPos = static_cast<uint16_t>(end);
    return taken;
}

bool CBCResponse::ReadData(unsigned char* destination, unsigned short count) {
    // Refused before TakeData runs, so the read position does not move.
    if (count > 0 && destination == nullptr) {
        return false;
    }
    const unsigned char* taken = TakeData(count);
    if (taken == nullptr) {
        return false;
    }
    // A count of 0 may come with a null destination, which memcpy must not be given.
    if (count > 0) {
        std::memcpy(destination, taken, count);
    }
    return true;
}

const unsigned char& CBCResponse::Byte(int32_t offset) const {
    // Only the upper end is tested; callers pass offsets of 0 or more.
    if (m_data == nullptr || offset >= m_frameLength) {
        return kAbsentByte;
    }
    return m_data[offset];
}

bool CBCResponse::IsShortLayout() const {
    // Any other value, including the 0 read from an absent byte if that is not kShortLayout, is
    // treated as the long layout.
    return Byte(kFrameLayoutOffset) == kShortLayout;
}

int32_t CBCResponse::PayloadOffset() const {
    return IsShortLayout() ? kShortPayloadOffset : kLongPayloadOffset;
}

Enm_BCPrefix CBCResponse::GetPrefix() const {
    return static_cast<Enm_BCPrefix>(Byte(0) | (Byte(1) << 8));
}

const unsigned char& CBCResponse::GetLayout() const {
    return Byte(kFrameLayoutOffset);
}

unsigned short CBCResponse::GetLength() const {
    // High byte first, unlike the prefix: bytes 0x01 0x02 give 258.
    return static_cast<unsigned short>((Byte(kFrameBodyLengthOffset) << 8) |
                                       Byte(kFrameBodyLengthOffset + 1));
}

unsigned short CBCResponse::GetDataLength() const {
    // A body too short for its layout's fixed part has no payload at all.
    const unsigned short fixedPart = IsShortLayout() ? kShortFixedPart : kLongFixedPart;
    const unsigned short bodyLength = GetLength();
    // Without the test, a body length of 2 in the short layout would give -1, which becomes 65535
    // as an unsigned short.
    return bodyLength < fixedPart ? 0 : static_cast<unsigned short>(bodyLength - fixedPart);
}

const unsigned char& CBCResponse::GetSequence() const {
    return Byte(kFrameSequenceOffset);
}

const unsigned char& CBCResponse::GetByte8() const {
    return Byte(8);
}

const unsigned char& CBCResponse::GetByte9() const {
    return Byte(9);
}

const unsigned char& CBCResponse::GetCommand() const {
    // In the short layout this is the same byte that GetByte9 returns.
    return Byte(IsShortLayout() ? 9 : 10);
}

const unsigned char& CBCResponse::GetByte11() const {
    return Byte(11);
}
