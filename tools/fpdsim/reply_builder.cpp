/*
 * Turns one ReplyConfig into the bytes of a detector's reply in layers: the payload goes into a
 * frame, and the frame, behind a header for generation 5, into the datagram. BuildReplyDatagram
 * drives the chain by calling inwards, and a caller can also ask for an inner layer alone.
 * Malformations are applied only in the frame and datagram layers, so the payload and block
 * functions return well-formed bytes. The functions share no state, so equal configurations give
 * equal bytes.
 */
#include "fpdsim/reply_builder.h"

#include "fpdsim/name_table.h"

namespace fpdsim {
namespace {

constexpr size_t kSerial13 = 13;
constexpr size_t kSerial19 = 19;
constexpr size_t kSerialHeadChars = kSerial19 - kSerial13;

bool IsConfigVariant(Variant variant) {
    return variant == Variant::Config256 || variant == Variant::Config512;
}

uint8_t VariantByte(Variant variant) {
    // There is no default case, so a compiler can warn when a new enumerator is not handled.
    switch (variant) {
        case Variant::Serial13:
            return kVariantSerial13;
        case Variant::Serial19:
            return kVariantSerial19;
        case Variant::Config256:
        case Variant::Config512:
            return kVariantConfig;
    }
    return kVariantSerial13;
}

// The smallest payload the reader of a variant needs: variant byte plus product code and
// serial, or variant byte plus a 256-byte block.
size_t MinimumPayload(Variant variant) {
    // Serial13, for example, needs 1 + 2 + 13 = 16 bytes. Config512 shares the 256-byte figure, so
    // truncation takes its payload from 513 bytes down to 256.
    switch (variant) {
        case Variant::Serial13:
            return 1 + 2 + kSerial13;
        case Variant::Serial19:
            return 1 + 2 + kSerial19;
        case Variant::Config256:
        case Variant::Config512:
            return 1 + 256;
    }
    return 1;
}

// Neither grows nor checks the vector: out must already hold at + 4 bytes. 0x04030201 is stored as
// 01 02 03 04.
void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr NamedValue<Variant> kVariantNames[] = {
    {Variant::Serial13, "serial13"},
    {Variant::Serial19, "serial19"},
    {Variant::Config256, "config256"},
    {Variant::Config512, "config512"},
};

}  // namespace

const char* VariantName(Variant variant) { return NameOf(kVariantNames, variant); }

std::optional<Variant> ParseVariant(const std::string& name) {
    return ValueNamed(kVariantNames, name);
}

std::vector<uint8_t> BuildConfigBlock(const ReplyConfig& config) {
    std::vector<uint8_t> block(config.variant == Variant::Config256 ? 256 : 512, 0);
    block[0] = static_cast<uint8_t>(config.productCode & 0xFF);
    block[1] = static_cast<uint8_t>(config.productCode >> 8);
    block[kBlockConfigByte] = config.configByte;

    const std::string& s = config.serial;
    std::string tail = s;  // the 13 characters stored at 243..255
    if (s.size() == kSerial19) {
        block[kBlockSerialFormat] = 1;
        tail = s.substr(kSerialHeadChars);
        // The reader takes 289 first, so the first character goes there.
        for (size_t i = 0; i < kSerialHeadChars; ++i) {
            // The head runs backwards: i = 0 gives 284 + 6 - 1 = 289 and i = 5 gives 284. A
            // 256-byte block ends before these offsets, hence the bounds check.
            const size_t at = kBlockSerialHead + kSerialHeadChars - 1 - i;
            if (at < block.size()) block[at] = static_cast<uint8_t>(s[i]);
        }
    }
    const size_t tailEnd = kBlockSerialTail + kSerial13 - 1;  // 255, read first
    // For ABCDEFGHIJKLM, A lands at 255 and M at 243. A shorter text leaves zeros at the low
    // offsets.
    for (size_t i = 0; i < kSerial13 && i < tail.size(); ++i) {
        block[tailEnd - i] = static_cast<uint8_t>(tail[i]);
    }
    return block;
}

std::vector<uint8_t> BuildReplyPayload(const ReplyConfig& config) {
    std::vector<uint8_t> payload{VariantByte(config.variant)};
    if (IsConfigVariant(config.variant)) {
        const std::vector<uint8_t> block = BuildConfigBlock(config);
        payload.insert(payload.end(), block.begin(), block.end());
        return payload;
    }
    payload.push_back(static_cast<uint8_t>(config.productCode & 0xFF));
    payload.push_back(static_cast<uint8_t>(config.productCode >> 8));
    const size_t chars = config.variant == Variant::Serial19 ? kSerial19 : kSerial13;
    for (size_t i = 0; i < chars; ++i) {
        payload.push_back(i < config.serial.size() ? static_cast<uint8_t>(config.serial[i]) : 0);
    }
    return payload;
}

std::vector<uint8_t> BuildReplyFrame(const ReplyConfig& config) {
    std::vector<uint8_t> payload = BuildReplyPayload(config);
    const Malformation bad = config.malformation;
    if (bad == Malformation::UnknownVariant) payload[0] = 0x01;
    // The cut comes before framing, so the length field and closing bytes match the shortened
    // payload.
    if (bad == Malformation::TruncatedPayload) payload.resize(MinimumPayload(config.variant) - 1);

    const bool shortLayout = config.layout == kShortLayout;
    // Bytes 5 and 6 hold the place of the body length, which is known only once the frame is
    // whole.
    std::vector<uint8_t> frame{kPrefix0, kPrefix1, config.layout,   0x00, kMarker,
                               0,        0,        config.sequence, 0x00};
    if (shortLayout) {
        frame.push_back(kDiscoveryCommand);
    } else {
        frame.push_back(kConfigFlag);
        frame.push_back(kDiscoveryCommand);
        frame.push_back(0x00);
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(0x00);
    frame.push_back(kEndByte);

    // A Serial13 reply in the short layout has 10 + 16 + 2 = 28 bytes, so the length is 19, stored
    // as 00 13. ShortLength declares 20 for the same bytes.
    size_t bodyLength = frame.size() - kFrameOverhead;
    if (bad == Malformation::ShortLength) ++bodyLength;
    frame[5] = static_cast<uint8_t>(bodyLength >> 8);
    frame[6] = static_cast<uint8_t>(bodyLength & 0xFF);

    const size_t commandAt = shortLayout ? 9 : 10;
    // This follows the length calculation, so ShortFrame leaves 11 bytes whose length field still
    // describes the whole frame. NoFlag must skip the short layout, where offset 9 holds the
    // command.
    switch (bad) {
        case Malformation::BadPrefix:
            frame[1] = 0xAC;
            break;
        case Malformation::BadMarker:
            frame[4] = 0x56;
            break;
        case Malformation::WrongCommand:
            frame[commandAt] = 0x61;
            break;
        case Malformation::NoFlag:
            if (!shortLayout) frame[9] = 0x00;
            break;
        case Malformation::ShortFrame:
            frame.resize(11);
            break;
        default:
            break;
    }
    return frame;
}

std::vector<uint8_t> BuildGen5Header(bool ackRequest, uint32_t frameId) {
    std::vector<uint8_t> header(kGen5HeaderSize, 0);
    PutLe32(header, 0, kGen5Mark);
    header[kHeaderKind] = kKindFrame;
    header[kHeaderAckRequest] = ackRequest ? 1 : 0;
    PutLe32(header, kHeaderFrameId, frameId);
    return header;
}

std::vector<uint8_t> BuildReplyDatagram(const ReplyConfig& config) {
    const Malformation bad = config.malformation;
    if (bad == Malformation::Empty) return {};

    std::vector<uint8_t> datagram;
    if (config.generation == 5) {
        datagram = BuildGen5Header(config.ackRequest, config.frameId);
        if (bad == Malformation::BadMark) datagram[0] = 0x71;
    }
    // HeaderOnly leaves 24 bytes for generation 5 and an empty datagram for generation 4, which
    // has no header.
    if (bad != Malformation::HeaderOnly) {
        const std::vector<uint8_t> frame = BuildReplyFrame(config);
        datagram.insert(datagram.end(), frame.begin(), frame.end());
    }
    // The zeros go behind the closing bytes, and the frame's length field does not count them.
    // Other replies reach at most 24 + 12 + 513 + 2 = 551 bytes.
    if (bad == Malformation::Oversized) datagram.resize(kMaxDatagram, 0);
    if (datagram.size() > kMaxDatagram) datagram.resize(kMaxDatagram);
    return datagram;
}

}  // namespace fpdsim
