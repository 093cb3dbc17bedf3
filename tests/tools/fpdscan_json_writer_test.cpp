#include <gtest/gtest.h>

#include <string>

#include "json_writer.h"
#ifndef _WIN32
#include "support/json_schema_check.h"
#endif

namespace fpdcli {
namespace {

constexpr int64_t kReceived = 1766547918123456;  // microseconds since 1970

TEST(JsonString, EscapesHostileBytesIntoValidJson) {
    struct Case {
        std::string in;
        std::string out;
        bool lossy;
    };
    const Case cases[] = {
        {"AB12345678901", "\"AB12345678901\"", false},
        {"", "\"\"", false},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\"", false},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", false},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"", false},
        {"\x1b[2J\x7f", "\"\\u001b[2J\\u007f\"", false},
        // Well-formed UTF-8 passes: 2, 3 and 4 bytes.
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", false},
        // Line and paragraph separators end lines in JavaScript.
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\"", false},
        // C1 controls: U+0080, U+009B (CSI), U+009F; U+00A0 just after them is kept.
        {"\xC2\x80\xC2\x9B" "2J\xC2\x9F\xC2\xA0", "\"\\u0080\\u009b2J\\u009f\xC2\xA0\"", false},
        // Bidirectional embeddings, overrides and isolates, U+202A-U+202E and U+2066-U+2069;
        // their neighbours U+2029 (escaped for another reason), U+202F, U+2065 and U+206A.
        {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9",
         "\"\\u202a\\u202e\\u2066\\u2069\"", false},
        {"\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA7\xE2\x81\xA8",
         "\"\\u202b\\u202c\\u202d\\u2067\\u2068\"", false},
        {"\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\"\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\"", false},
        {std::string("A\0B", 3), "\"A\\u0000B\"", false},
        // Each byte outside a well-formed sequence becomes one U+FFFD.
        {"\xff\xfe", "\"\\ufffd\\ufffd\"", true},
        {"A\x80Z", "\"A\\ufffdZ\"", true},
        {"\xC3", "\"\\ufffd\"", true},                                   // cut short at the end
        {"\xC3(", "\"\\ufffd(\"", true},                                 // bad continuation
        {"\xC0\xAF", "\"\\ufffd\\ufffd\"", true},                        // overlong '/'
        {"\xE0\x80\xAF", "\"\\ufffd\\ufffd\\ufffd\"", true},             // overlong, 3 bytes
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\"", true},             // surrogate U+D800
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", true},  // above U+10FFFF
        {"\xF5\x80", "\"\\ufffd\\ufffd\"", true},
        {"\xE2\x82", "\"\\ufffd\\ufffd\"", true},  // truncated euro sign
    };
    for (const Case& c : cases) {
        bool lossy = !c.lossy;
        EXPECT_EQ(JsonString(c.in, &lossy), c.out) << c.out;
        EXPECT_EQ(lossy, c.lossy) << c.out;
    }
}

FoundDevice NetDevice() {
    FoundDevice d;
    d.source = DeviceSource::Network;
    d.productCode = 229;
    d.address = "10.77.0.2";
    d.serial = "AB12345678901";
    d.generation = 4;
    d.receivedMicros = kReceived;
    return d;
}

// Each line as `fpdscan` writes it, held to the published schemas.
void ExpectValid(const std::string& lines) {
#ifndef _WIN32
    EXPECT_TRUE(testsupport::ValidJson(lines));
#else
    (void)lines;  // the schema checker runs on Linux; the same code writes these lines
#endif
}

TEST(DeviceJsonLine, NetworkAndUsbDevicesWithStableFieldOrder) {
    const std::string received = "\"time\":\"" + MicrosTime(kReceived) + "\"";
    EXPECT_EQ(MicrosTime(kReceived).substr(19, 4), ".123");
    JsonLineOptions plain;
    const std::string record = DeviceJsonLine(NetDevice(), plain);
    EXPECT_EQ(record,
              "{\"schema\":\"fpdscan-record/1\"," + received + ",\"source\":\"network\",\"address\":\"10.77.0.2\","
              "\"interface\":null,\"local_address\":null,\"product_code\":229,\"model\":\"model 4\","
              "\"serial\":\"AB12345678901\",\"config_byte\":null,\"conflict\":null,\"generation\":4}");

    // A configuration reply whose byte is 0 says 0; a scanner that does not tell the
    // generation gives null.
    FoundDevice zero = NetDevice();
    zero.hasConfigBlock = true;
    zero.configBlock.assign(512, 1);
    zero.generation = 0;
    const std::string zeroLine = DeviceJsonLine(zero, plain);
    EXPECT_NE(zeroLine.find(",\"config_byte\":0,\"conflict\":null,\"generation\":null}"),
              std::string::npos)
        << zeroLine;

    FoundDevice unknown = NetDevice();
    unknown.productCode = 4242;
    unknown.hasConfigBlock = true;
    unknown.configByte = 200;
    unknown.generation = 5;
    JsonLineOptions lost;
    lost.event = "-";
    lost.time = "2026-12-24T03:45:18.123+01:00";
    const std::string event = DeviceJsonLine(unknown, lost);
    EXPECT_EQ(event,
              "{\"schema\":\"fpdscan-event/1\",\"event\":\"-\",\"time\":\"2026-12-24T03:45:18.123+01:00\","
              "\"source\":\"network\",\"address\":\"10.77.0.2\",\"interface\":null,\"local_address\":null,"
              "\"product_code\":4242,\"model\":null,\"serial\":\"AB12345678901\","
              "\"config_byte\":200,\"conflict\":null,\"generation\":5}");

    FoundDevice usb;
    usb.source = DeviceSource::Usb;
    usb.productCode = 146;
    usb.name = "vornC-100";
    usb.receivedMicros = kReceived;
    JsonLineOptions appeared;
    appeared.event = "+";
    appeared.time = "2026-12-24T03:45:18.123+01:00";
    const std::string usbEvent = DeviceJsonLine(usb, appeared);
    EXPECT_EQ(usbEvent,
              "{\"schema\":\"fpdscan-event/1\",\"event\":\"+\",\"time\":\"2026-12-24T03:45:18.123+01:00\","
              "\"source\":\"usb\",\"product_code\":146,\"model\":\"model C\",\"name\":\"vornC-100\"}");
    const std::string usbRecord = DeviceJsonLine(usb, plain);
    EXPECT_EQ(usbRecord, "{\"schema\":\"fpdscan-record/1\"," + received +
                             ",\"source\":\"usb\",\"product_code\":146,\"model\":\"model C\","
                             "\"name\":\"vornC-100\"}");
    ExpectValid(record + "\n" + zeroLine + "\n" + event + "\n" + usbEvent + "\n" + usbRecord + "\n");
}

TEST(DeviceJsonLine, LossySerialGetsItsRawBytesInHex) {
    FoundDevice d = NetDevice();
    d.serial = "AB\xff\"\n";
    EXPECT_EQ(DeviceJsonLine(d, JsonLineOptions{}),
              "{\"schema\":\"fpdscan-record/1\",\"time\":\"" + MicrosTime(kReceived) +
                  "\",\"source\":\"network\",\"address\":\"10.77.0.2\",\"interface\":null,\"local_address\":null,\"product_code\":229,"
                  "\"model\":\"model 4\",\"serial\":\"AB\\ufffd\\\"\\n\",\"serial_hex\":\"4142ff220a\","
                  "\"config_byte\":null,\"conflict\":null,\"generation\":4}");
    ExpectValid(DeviceJsonLine(d, JsonLineOptions{}) + "\n");

    // Bytes after a zero byte: the JSON string holds them, and so does the hex twin for
    // readers that stop at the zero.
    d.serial = std::string("ABC\0HIDDEN", 10);
    EXPECT_NE(DeviceJsonLine(d, JsonLineOptions{})
                  .find("\"serial\":\"ABC\\u0000HIDDEN\",\"serial_hex\":\"4142430048494444454e\""),
              std::string::npos)
        << DeviceJsonLine(d, JsonLineOptions{});

    FoundDevice usb;
    usb.source = DeviceSource::Usb;
    usb.name = "vorn\xc3";
    EXPECT_NE(DeviceJsonLine(usb, JsonLineOptions{}).find(",\"name_hex\":\"766f726ec3\""),
              std::string::npos);
}

TEST(DeviceJsonLine, ConfigBlockOnlyWhenAskedAndPresent) {
    FoundDevice d = NetDevice();
    JsonLineOptions withConfig;
    withConfig.withConfigBlock = true;
    // A reply without a block gets no block field even when asked.
    EXPECT_EQ(DeviceJsonLine(d, withConfig).find("config_block"), std::string::npos);

    d.hasConfigBlock = true;
    d.configBlock.assign(512, 0);
    d.configBlock[0] = 0xE5;
    d.configBlock[511] = 0x0A;
    const std::string line = DeviceJsonLine(d, withConfig);
    const std::string hex = "e5" + std::string(1020, '0') + "0a";
    EXPECT_NE(line.find(",\"config_block\":\"" + hex + "\"}"), std::string::npos);
    EXPECT_EQ(DeviceJsonLine(d, JsonLineOptions{}).find("config_block"), std::string::npos);
}

}  // namespace
}  // namespace fpdcli
