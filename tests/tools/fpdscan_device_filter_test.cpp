/*
 * Exercises DeviceFilter through its calls: AddRule takes a "key=pattern" text and returns an
 * empty string when it accepts it, and Matches then tells whether a device passes the rules added
 * so far. The devices come from Net and Usb, so nothing is scanned. One table runs rule sets
 * against five fixed devices, and the other tests cover odd patterns and refused rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_filter.h"
#include "fpdscan_test_records.h"

namespace fpdcli {
namespace {

using namespace testing_records;

TEST(DeviceFilter, GlobRulesCombineAsAlternativesPerKeyAndAllAcrossKeys) {
    const FoundDevice a = Net("10.77.0.2", "AB12345678901", 229);
    const FoundDevice b = Net("10.77.0.3", "XY12345678901", 111);
    const FoundDevice c = Net("10.77.1.9", "AB99999999999", 146);
    const FoundDevice u = Usb("vornC-100", 146);
    const FoundDevice v = Usb("VORN4 panel", 229);
    const std::vector<FoundDevice> all = {a, b, c, u, v};

    struct Case {
        std::vector<std::string> rules;
        std::vector<bool> expected;  // for a, b, c, u, v
    };
    // The product pattern is tried on the code and on the model name: "1*" takes 111 and 146,
    // while "model C" takes 146 alone. A USB device fails a serial or address rule, and a network
    // device fails a name rule.
    const Case cases[] = {
        {{}, {true, true, true, true, true}},
        {{"serial=AB*"}, {true, false, true, false, false}},
        {{"serial=?Y*"}, {false, true, false, false, false}},
        {{"serial=AB12345678901"}, {true, false, false, false, false}},
        {{"serial=ab*"}, {false, false, false, false, false}},  // case matters
        {{"address=10.77.0.*"}, {true, true, false, false, false}},
        {{"address=10.77.[01].[29]"}, {true, false, true, false, false}},
        {{"product=229"}, {true, false, false, false, true}},
        {{"product=model C"}, {false, false, true, true, false}},
        {{"product=model*"}, {true, true, true, true, true}},
        {{"product=1*"}, {false, true, true, true, false}},
        {{"name=vorn*"}, {false, false, false, true, false}},
        {{"name=[vV][oO][rR][nN]*"}, {false, false, false, true, true}},
        // Same key: either; different keys: both.
        {{"address=10.77.0.2", "address=10.77.1.9"}, {true, false, true, false, false}},
        {{"serial=AB*", "address=10.77.0.*"}, {true, false, false, false, false}},
        {{"serial=AB*", "product=model C"}, {false, false, true, false, false}},
        {{"serial="}, {false, false, false, false, false}},
    };
    // Inside this loop c is the case and hides the device c above.
    for (const Case& c : cases) {
        // A new filter per case, since rules add up within one filter.
        DeviceFilter filter;
        std::string joined;
        for (const auto& rule : c.rules) {
            // Stops the test on a refused rule, because the expected row holds only with the
            // complete set.
            ASSERT_EQ(filter.AddRule(rule), "") << rule;
            joined += rule + " ";
        }
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(filter.Matches(all[i]), c.expected[i]) << joined << "device " << i;
    }
}

TEST(DeviceFilter, PatternMayContainEqualsAndHostileBytes) {
    DeviceFilter filter;
    // The key ends at the first '=', so the pattern here is "A=B*".
    ASSERT_EQ(filter.AddRule("serial=A=B*"), "");
    EXPECT_TRUE(filter.Matches(Net("1.1.1.1", "A=BC", 0)));
    EXPECT_FALSE(filter.Matches(Net("1.1.1.1", "AB", 0)));

    DeviceFilter star;
    ASSERT_EQ(star.AddRule("serial=*"), "");
    // An escape byte and bytes that are not valid UTF-8 still count as characters for the star.
    EXPECT_TRUE(star.Matches(Net("1.1.1.1", "\x1b[2J\xff\xfe", 0)));
    EXPECT_FALSE(star.Matches(Usb("vornC", 146)));  // a USB device has no serial
}

TEST(DeviceFilter, RejectsRulesWithoutKeyOrWithUnknownKey) {
    DeviceFilter filter;
    EXPECT_NE(filter.AddRule("AB*"), "");
    EXPECT_NE(filter.AddRule("=AB*"), "");
    // Keys are compared with case, as patterns are.
    EXPECT_NE(filter.AddRule("Serial=AB*"), "");
    EXPECT_NE(filter.AddRule("ip=10.*"), "");
    // A refused rule must leave nothing behind in the filter.
    EXPECT_TRUE(filter.Empty());
}

}  // namespace
}  // namespace fpdcli
