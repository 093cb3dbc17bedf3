/*
 * Checks the metrics text built from an inventory, and the escaping of label values inside it.
 * Device serials go into labels, so odd bytes must not break the format. The second test overfills
 * the per-device series and searches the finished text for exact lines.
 */
#include "serve_metrics.h"

#include <gtest/gtest.h>

#include "fpdscan_test_records.h"

namespace fpdcli {
namespace {

using testing_records::Net;

TEST(ServeMetrics, LabelValuesAreEscapedAndMadeValidUtf8) {
    // Quote, backslash and newline are escaped, and each byte that is not part of valid UTF-8
    // becomes its own U+FFFD, so a three-byte surrogate yields three. Left raw, the last value
    // would close its label and start a sample line of its own.
    const struct {
        std::string bytes, label;
    } cases[] = {
        {"plain-123", "plain-123"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"a\nb", "a\\nb"},
        {"a\rb\tc", "a\rb\tc"},  // the format leaves these alone
        {"\xff\xfe", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC3\xA9t\xC3", "\xC3\xA9t\xEF\xBF\xBD"},            // a cut sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF0\x9F\x94\x8D", "\xF0\x9F\x94\x8D"},
        {"}\"} 1\nfpdscan_devices 9", "}\\\"} 1\\nfpdscan_devices 9"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrometheusLabelValue(c.bytes), c.label) << c.bytes;
}

TEST(ServeMetrics, DevicesGetSeriesUpToTheCapAndTheRestAreCounted) {
    Inventory inventory;
    const auto now = WallClock::time_point(std::chrono::seconds(1798000000));
    for (std::size_t i = 0; i < kMetricsDeviceSeries + 5; ++i)
        inventory.Apply(WatchEvent{'+', Net("10.77.0.2", "S" + std::to_string(i), 229)}, now);
    auto lost = Net("10.77.0.2", "S0", 229);
    // A lost device stays in the inventory, so S0 keeps its series with the value 0 and still
    // takes one place under the cap.
    inventory.Apply(WatchEvent{'-', lost}, now);
    const std::string text = MetricsText(inventory, ServerCounters{}, "1.2.3");
    std::size_t up = 0;
    // The leading newline matches the name only at the start of a line.
    for (auto at = text.find("\nfpdscan_device_up{"); at != std::string::npos;
         at = text.find("\nfpdscan_device_up{", at + 1))
        ++up;
    EXPECT_EQ(up, kMetricsDeviceSeries);
    EXPECT_NE(text.find("\nfpdscan_device_series_omitted 5\n"), std::string::npos);
    EXPECT_NE(text.find("fpdscan_device_up{serial=\"S0\",address=\"10.77.0.2\",product=\"229\","
                        "adapter=\"\",source=\"network\"} 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("fpdscan_device_last_seen_timestamp_seconds{serial=\"S1\",address=\"10.77.0.2\","
                        "product=\"229\",adapter=\"\",source=\"network\"} 1798000000\n"),
              std::string::npos);
    // The total ignores the series cap but leaves out the lost device: 1000 + 5 - 1 = 1004. The
    // literal has to change if kMetricsDeviceSeries does.
    EXPECT_NE(text.find("\nfpdscan_devices{source=\"network\"} 1004\n"), std::string::npos);
    EXPECT_NE(text.find("\nfpdscan_build_info{version=\"1.2.3\"} 1\n"), std::string::npos);
    // No round was closed here, so the inventory was given no drop figure, and the metric is
    // absent instead of reading 0.
    EXPECT_EQ(text.find("fpdscan_receive_drops_total"), std::string::npos)
        << "left out where the system has no counter";
}

}  // namespace
}  // namespace fpdcli
