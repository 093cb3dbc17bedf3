#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fake_usb_environment.h"
#include "usb/sysdll.h"

namespace {

using libutil::sysdll;
using usbtest::FakeUsbEnvironment;
using usbtest::IsMapped;

using RecordBytes = std::array<unsigned char, 256>;

// An unknown model is expected as code 0 with flag 0, yet still as a record. A name longer than 32
// bytes is cut by `ExpectedBytes`, so a case may give it whole.
struct Expected {
    int32_t productCode;
    std::string name;  // the bytes expected in the 32-byte name field, zero-padded
    unsigned char knownModel;
};

// Lays out the record by byte offsets: code at 0 (little-endian), name at 4, flag at 36.
RecordBytes ExpectedBytes(const Expected& expected) {
    // Zeroed first, so the comparison also demands zeros after a short name and in bytes 37 to
    // 255.
    RecordBytes bytes{};
    // Unsigned, so that the shifts are well defined for a negative code too. 146 is 0x92 and gives
    // the bytes 92 00 00 00.
    const auto code = static_cast<uint32_t>(expected.productCode);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(code >> (8 * i));
    // The limit of 32 keeps a long name out of the flag at 36; a name of 32 bytes or more leaves
    // no terminator in the field.
    std::memcpy(&bytes[4], expected.name.data(), std::min<std::size_t>(expected.name.size(), 32));
    bytes[36] = expected.knownModel;
    return bytes;
}

// Relies on the record being exactly 256 bytes: a smaller one would leave the end of the array
// unset, a larger one would overrun it.
RecordBytes BytesOf(const UsbDeviceRecord& record) {
    RecordBytes bytes;
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

void ExpectRecords(const std::vector<UsbDeviceRecord>& devices,
                   const std::vector<Expected>& expected) {
    // Stops before the loop could index past the end of `expected`. The assertion leaves this
    // helper only; the calling test goes on.
    ASSERT_EQ(devices.size(), expected.size());
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(BytesOf(devices[i]), ExpectedBytes(expected[i])) << "record " << i;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    // Puts ";" between names, as the device setting expects: "a" and "b" give "a;b".
    for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
    return joined;
}

// Test names from the cases' labels.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
    // labels must differ in more than punctuation. "models 4 and 1" becomes "models_4_and_1".
    std::string name;
    for (const char* c = info.param.label; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

const std::string kForty = "vornC-0123456789-0123456789-0123456789-X";  // 40 characters

struct SelectionCase {
    const char* label;
    std::string devices;  // FAKE_MORVANE_DEVICES
    std::vector<Expected> records;
};

// GoogleTest finds this by argument-dependent lookup and shows the label instead of a dump of the
// parameter's bytes.
void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.label; }

class UsbDeviceSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(UsbDeviceSelection, RecordsHoldTheExactBytes) {
    FakeUsbEnvironment environment;
    environment.Set("FAKE_MORVANE_DEVICES", GetParam().devices);
    std::vector<UsbDeviceRecord> devices;
    {
        // The inner block ends the holder before the mapping is checked, while `devices`, declared
        // outside, keeps the records.
        sysdll holder;
        ASSERT_EQ(holder.ListDevices(devices), 0);
    }
    ExpectRecords(devices, GetParam().records);
    EXPECT_FALSE(IsMapped("/libMorvane.so"));
}

// The brand word counts only at the start of a name and in either case, but the model letter after
// it is case-sensitive: "VoRnC-100" gives 146, "vornc-100" gives 0. Models 4 and 1 give 229 and
// 111.
INSTANTIATE_TEST_SUITE_P(
    Names, UsbDeviceSelection,
    testing::Values(
        SelectionCase{"brand word in mixed case, model C", "VoRnC-100", {{146, "VoRnC-100", 1}}},
        SelectionCase{"model letter in lower case is unknown", "vornc-100", {{0, "vornc-100", 0}}},
        SelectionCase{"models 4 and 1", "VORN4 panel;vorn1", {{229, "VORN4 panel", 1},
                                                              {111, "vorn1", 1}}},
        SelectionCase{"unknown model letter", "vornX", {{0, "vornX", 0}}},
        SelectionCase{"exactly the brand word", "vorn", {{0, "vorn", 0}}},
        SelectionCase{"brand word elsewhere", "my vornC;xvorn4;vor;v;;other", {}},
        SelectionCase{"40 characters fill the name field", kForty,
                      {{146, kForty.substr(0, 32), 1}}},
        SelectionCase{"selection keeps table order", "vorn4 a;other;VORNC b;;vorn",
                      {{229, "vorn4 a", 1}, {146, "VORNC b", 1}, {0, "vorn", 0}}}),
    CaseName<SelectionCase>);

struct OutcomeCase {
    const char* label;
    std::string library;  // "" for the default "Morvane.dll"
    std::vector<std::pair<const char*, std::string>> settings;
    int32_t code;
    std::size_t records;
    std::vector<std::string> log;  // the stand-in's calls, in order
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.label; }

// Also expected when the enumeration returns 5 or -7: the connection object is destroyed after a
// failure too.
const std::vector<std::string> kFullRound = {"create", "enum 100 zeroed", "destroy"};

class UsbListingOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(UsbListingOutcome, CodeRecordsAndCallsOfTheConnectionLibrary) {
    const OutcomeCase& c = GetParam();
    FakeUsbEnvironment environment;
    for (const auto& setting : c.settings) environment.Set(setting.first, setting.second);
    std::vector<UsbDeviceRecord> devices;
    {
        auto holder = c.library.empty() ? std::make_unique<sysdll>()
                                        : std::make_unique<sysdll>(c.library.c_str());
        // Not an assertion that ends the test, so a wrong code still leaves the records, log and
        // mapping to be checked.
        EXPECT_EQ(holder->ListDevices(devices), c.code);
    }
    EXPECT_EQ(devices.size(), c.records);
    // Compared after the holder has gone, so a call made during its destruction would show up as
    // well.
    EXPECT_EQ(environment.Log(), c.log);
    EXPECT_FALSE(IsMapped("/libMorvane.so")) << "the library stays loaded after the holder";
}

// The enumeration's own result comes back unchanged, and a count of 0 or -3 is success without
// records. A null object gives 2 with no destroy call. With either entry point absent the code is
// 10 and the log stays empty, so nothing is created that could not be destroyed.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, UsbListingOutcome,
    testing::Values(
        OutcomeCase{"success", "", {{"FAKE_MORVANE_DEVICES", "vornC;vorn4"}}, 0, 2, kFullRound},
        OutcomeCase{"no devices", "", {}, 0, 0, kFullRound},
        OutcomeCase{"count 0", "", {{"FAKE_MORVANE_DEVICES", "vornC"},
                                    {"FAKE_MORVANE_COUNT", "0"}}, 0, 0, kFullRound},
        OutcomeCase{"negative count", "", {{"FAKE_MORVANE_DEVICES", "vornC"},
                                           {"FAKE_MORVANE_COUNT", "-3"}}, 0, 0, kFullRound},
        OutcomeCase{"enumeration fails with 5", "", {{"FAKE_MORVANE_DEVICES", "vornC"},
                                                     {"FAKE_MORVANE_RESULT", "5"}},
                    5, 0, kFullRound},
        OutcomeCase{"enumeration fails with -7", "", {{"FAKE_MORVANE_DEVICES", "vornC"},
                                                      {"FAKE_MORVANE_RESULT", "-7"}},
                    -7, 0, kFullRound},
        OutcomeCase{"no connection object", "", {{"FAKE_MORVANE_NULL_OBJECT", "1"}}, 2, 0,
                    {"create null"}},
        OutcomeCase{"library not found", "NoSuchLibrary.dll",
                    {{"FAKE_MORVANE_DEVICES", "vornC"}}, 9, 0, {}},
        OutcomeCase{"library without DestroyFpdConnectionObj", usbtest::MissingDestroyLibrary(),
                    {{"FAKE_MORVANE_DEVICES", "vornC"}}, 10, 0, {}},
        OutcomeCase{"library without CreateFpdConnectionObj", usbtest::MissingCreateLibrary(),
                    {{"FAKE_MORVANE_DEVICES", "vornC"}}, 10, 0, {}}),
    CaseName<OutcomeCase>);

// Names of a full table: "vorn1-0" ... "vorn1-99".
std::vector<std::string> FullTable() {
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("vorn1-" + std::to_string(i));
    return names;
}

TEST(UsbDeviceListing, CountBeyondTheTableReadsOnlyTheTable) {
    FakeUsbEnvironment environment;
    const std::vector<std::string> names = FullTable();
    // 102 names are offered and the count claims 150, yet exactly the first 100 are expected: the
    // table's size limits the reading, not the reported count.
    environment.Set("FAKE_MORVANE_DEVICES", Joined(names) + ";vorn1-100;vorn1-101");
    environment.Set("FAKE_MORVANE_COUNT", "150");
    std::vector<UsbDeviceRecord> devices;
    sysdll holder;
    ASSERT_EQ(holder.ListDevices(devices), 0);
    std::vector<Expected> expected;
    for (const std::string& name : names) expected.push_back({111, name, 1});
    ExpectRecords(devices, expected);
}

TEST(UsbDeviceListing, NameFillingItsWholeEntryIsNotReadBeyondIt) {
    // The last entry of the table holds a name without terminator; under AddressSanitizer any
    // read past it leaves the table's allocation.
    FakeUsbEnvironment environment;
    // These 99 fillers lack the brand word and yield no records; they only push the long name into
    // the last entry, index 99.
    std::vector<std::string> names(99, "other");
    const std::string endless = "vorn4" + std::string(2000, 'y');
    names.push_back(endless);
    environment.Set("FAKE_MORVANE_DEVICES", Joined(names));
    std::vector<UsbDeviceRecord> devices;
    sysdll holder;
    ASSERT_EQ(holder.ListDevices(devices), 0);
    // Of the 2005 characters the record keeps 32: "vorn4" and 27 times "y".
    ExpectRecords(devices, {{229, endless.substr(0, 32), 1}});
}

}  // namespace
