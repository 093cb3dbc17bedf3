// The JSON lines of the fpdscan tool on records and summaries of any content: each must be
// one line holding one valid JSON object in valid UTF-8 that starts with its "schema" member,
// and a network record must say its generation and, as null, a configuration byte it lacks.
//
// Input: a flags byte (bit 0 USB, bit 1 configuration block, bit 2 watch event, bit 3
// conflict, bit 4 placed on an adapter, bit 5 a summary of a watch), the generation byte,
// eight bytes of receive time (microseconds, signed), two bytes of product code, the
// configuration byte, then the text fields: address, serial (or USB name), the rest for the
// adapter name and the summary's texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "found_device.h"
#include "json_checker.h"
#include "json_writer.h"
#include "summary_line.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckLine(const std::string& line, const char* schema) {
    Check(line.find('\n') == std::string::npos);
    Check(fuzzjson::JsonChecker(line).Valid());
    Check(line.rfind(std::string("{\"schema\":\"") + schema + "\",", 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 1 + 1 + 8 + 2 + 1;
    if (size < kHead) return 0;
    const uint8_t flags = data[0];
    const int generation = data[1];
    uint64_t micros = 0;
    for (int i = 0; i < 8; ++i) micros |= static_cast<uint64_t>(data[2 + i]) << (8 * i);
    const int32_t product = data[10] | (data[11] << 8);
    const int32_t configByte = data[12];
    data += kHead;
    size -= kHead;
    const auto take = [&data, &size](std::size_t n) {
        const std::size_t k = size < n ? size : n;
        std::string text(reinterpret_cast<const char*>(data), k);
        data += k;
        size -= k;
        return text;
    };

    using namespace fpdcli;
    FoundDevice device;
    device.productCode = product;
    device.receivedMicros = static_cast<int64_t>(micros);
    if ((flags & 1) != 0) {
        device.source = DeviceSource::Usb;
        device.name = take(32);
    } else {
        device.source = DeviceSource::Network;
        device.address = take(64);
        device.serial = take(64);
        device.generation = generation;
        device.configByte = configByte;
        device.hasConfigBlock = (flags & 2) != 0;
        if (device.hasConfigBlock) device.configBlock.assign(512, static_cast<unsigned char>(configByte));
        if ((flags & 8) != 0) device.conflict = "serial";
        if ((flags & 16) != 0) {
            device.interfaceName = take(64);
            device.localAddress = "10.77.1.1";
        }
    }

    JsonLineOptions options;
    options.withConfigBlock = true;
    const bool event = (flags & 4) != 0;
    options.event = event ? "=" : nullptr;
    options.time = event ? "2026-12-24T03:45:18.123+00:00" : nullptr;
    const std::string line = DeviceJsonLine(device, options);
    CheckLine(line, event ? kEventSchema : kRecordSchema);
    if (device.source == DeviceSource::Network) {
        Check(line.find(",\"generation\":") != std::string::npos);
        Check((line.find(",\"config_byte\":null,") != std::string::npos) == !device.hasConfigBlock);
    }

    SummaryFacts facts;
    facts.network = product;
    facts.usb = configByte;
    facts.seconds = static_cast<double>(micros % 100000000) / 1000.0;
    facts.plannedSeconds = generation;
    facts.watch = (flags & 32) != 0;
    facts.generation = generation % 3 == 0 ? 0 : generation % 3 == 1 ? 4 : 5;
    facts.stopped = (flags & 8) != 0 ? "interrupted" : nullptr;
    facts.sentFrom = take(size / 2);
    facts.nothingSent = (flags & 2) != 0 ? take(size) : std::string();
    facts.scanned = facts.sentFrom;
    CheckLine(SummaryJson(facts), kSummarySchema);
    return 0;
}
