// The Windows doctor's readings of the system under Wine, in a network namespace: the search
// folders of the USB library, the holders of UDP port 27999, the receive buffers and UDP
// counters, the firewall (Wine's firewall object answers no profile, so its reading is
// tested through a fake object of the same interface) and the adapters by their names.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "doctor_adapters_win.h"
#include "doctor_firewall_win.h"
#include "doctor_udp_port.h"
#include "doctor_udp_port_win.h"
#include "platform/dll_search_order.h"
#include "support/netns.h"
#include "win/doctor_system.h"

namespace fpdcli {
namespace {

namespace lp = libutil::platform;

// Wine's ntdll exports wine_get_version and the one of Windows does not. The tests use this to
// choose which expectations apply, since Wine answers some queries with less detail.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Each doctor line ends in a newline, so a test can search the whole report at once and can also
// pin where a line ends.
std::string Text(const DoctorLines& lines) {
    std::string text;
    for (const auto& line : lines) text += FormatDoctorLine(line) + "\n";
    return text;
}

// Pairs one WSAStartup with one WSACleanup around each test that opens sockets itself. Tests that
// use no sockets directly take plain TEST instead.
class WinDoctorSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

TEST(WinDoctorTest, SearchFoldersAreEachOnceProgramFolderFirst) {
    // PATH repeats the program's folder (as WINEPATH does here) and the system folder.
    const lp::DllSearchStart before = lp::ReadDllSearchStart();
    ASSERT_FALSE(before.programFolder.empty());
    // The program folder is repeated with a trailing backslash, so a duplicate filter that
    // compared only the spelling would let it through. The old PATH follows, so its folders still
    // take part in the search.
    const std::string path =
        "PATH=" + before.programFolder + "\\;" + before.systemFolder + ";" + before.path;
    ASSERT_EQ(_putenv(path.c_str()), 0);
    // The start is read again because the one in before was taken with the old PATH.
    const lp::DllSearchStart start = lp::ReadDllSearchStart();
    const auto folders = lp::DllSearchOrder(start);
    // Guards the four indexed reads below; a shorter list ends the test here instead of reading
    // past its end.
    ASSERT_GE(folders.size(), 4u);
    EXPECT_EQ(folders[0].place, lp::DllSearchPlace::ProgramFolder);
    EXPECT_EQ(folders[1].place, lp::DllSearchPlace::SystemFolder);
    EXPECT_EQ(folders[2].place, lp::DllSearchPlace::System16Folder);
    EXPECT_EQ(folders[3].place, lp::DllSearchPlace::WindowsFolder);
    // Compares each pair once with SameFolder, which covers duplicates that are not neighbours,
    // and prints both paths when two match.
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (std::size_t j = i + 1; j < folders.size(); ++j)
            EXPECT_FALSE(lp::SameFolder(folders[i].path, folders[j].path))
                << folders[i].path << " and " << folders[j].path;
    // The environment belongs to the whole process, so PATH goes back to its old value for the
    // tests that run after this one.
    ASSERT_EQ(_putenv(("PATH=" + before.path).c_str()), 0);
}

// The test holds the port itself, so the one expected owner is known: this process, bound to
// loopback. The fresh network namespace keeps other programs' sockets out of the count.
TEST_F(WinDoctorSocketTest, NamesTheHolderOfThePortAsFarAsTheSystemTellsIt) {
    testsupport::RequireOwnNetworkNamespace();
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kScannerPort);
    // Binding to loopback and not to every address gives the reading a specific local address to
    // report.
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    const UdpPortReading reading = ReadUdpPortOwners(kScannerPort);
    ASSERT_EQ(reading.code, 0u);
    ASSERT_EQ(reading.owners.size(), 1u);
    const UdpPortOwner& owner = reading.owners[0];
    EXPECT_EQ(owner.localAddress, "127.0.0.1");
    if (UnderWine()) {
        // Wine's table lists the socket with no owner, so a check made by another process
        // cannot name it, and says so.
        EXPECT_EQ(owner.pid, 0u);
        // The id passed is one above this process's own, so the check is made as if by another
        // process. Passing the real id would not test that case.
        EXPECT_NE(Text(CheckUdpPortOnWindows(kScannerPort, 0, reading, GetCurrentProcessId() + 1))
                      .find("FIX  UDP port 27999 is open on 127.0.0.1 in a process the system "
                            "does not name (its table gives no owner)"),
                  std::string::npos);
    } else {
        EXPECT_EQ(owner.pid, GetCurrentProcessId());
        EXPECT_NE(owner.image.find("win_doctor_test"), std::string::npos) << owner.image;
    }
    closesocket(s);
    // With the socket closed the table must be empty again, which shows that the entry above came
    // from this socket and that the reading is taken afresh on each call.
    EXPECT_TRUE(ReadUdpPortOwners(kScannerPort).owners.empty());
}

TEST_F(WinDoctorSocketTest, ReceiveBuffersAreGrantedAndTheCountersCountWhatArrives) {
    testsupport::RequireOwnNetworkNamespace();
    // value_or(0) turns a size that could not be read into a failed comparison, so both causes are
    // caught by one line.
    EXPECT_GE(GrantedReceiveBuffer(kScannerReceiveBuffer).value_or(0), kScannerReceiveBuffer);
    EXPECT_GE(GrantedReceiveBuffer(kSendSocketReceiveBuffer).value_or(0),
              kSendSocketReceiveBuffer);

    uint32_t code = 0;
    // The counters are running totals, so the test takes them before and after its traffic and
    // looks at the growth.
    const std::optional<UdpCounters> before = ReadUdpCounters(&code);
    ASSERT_TRUE(before.has_value()) << code;
    // One datagram to a socket of this test and one to a port nobody holds, on loopback in
    // this namespace.
    const SOCKET receiver = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // The sender is never bound; the system gives it a port at its first sendto.
    const SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(receiver, INVALID_SOCKET);
    ASSERT_NE(sender, INVALID_SOCKET);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(27001);
    ASSERT_EQ(bind(receiver, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const char payload[] = "doctor";
    // The size of payload includes the closing null, so 7 bytes are sent, and recv below must
    // return the same 7.
    ASSERT_EQ(sendto(sender, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to),
              static_cast<int>(sizeof payload));
    char buffer[64];
    // This receive blocks until the datagram is there, so its arrival is certain before the second
    // reading of the counters.
    ASSERT_EQ(recv(receiver, buffer, sizeof buffer, 0), static_cast<int>(sizeof payload));
    to.sin_port = htons(27002);
    // Nothing is bound to this port, yet sendto succeeds: for UDP it reports only that the system
    // took the datagram. The arrival shows up in noPort instead.
    ASSERT_EQ(sendto(sender, payload, sizeof payload, 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to),
              static_cast<int>(sizeof payload));
    // No receive can confirm the second datagram, so a short wait gives the system time to count
    // it.
    Sleep(100);
    closesocket(sender);
    closesocket(receiver);
    const std::optional<UdpCounters> after = ReadUdpCounters(&code);
    ASSERT_TRUE(after.has_value()) << code;
    // The totals cover the system's UDP traffic and not just these sockets, so the test asks for
    // at least one more and not exactly one. For errors it asks only that the total does not fall.
    EXPECT_GE(after->received, before->received + 1);
    EXPECT_GE(after->noPort, before->noPort + 1);
    EXPECT_GE(after->errors, before->errors);
}

// A firewall object that answers as it is told; every other call is not implemented.
class FakePolicy : public INetFwPolicy2 {
public:
    // What get_CurrentProfileTypes returns. Setting it to a failure plays a firewall that cannot
    // tell which profile is in force.
    HRESULT profilesResult = S_OK;
    // A bit mask of NET_FW_PROFILE2 values, for the profiles in force. It is independent of
    // answers, so a profile can have settings and still not be in force.
    LONG profiles = 0;
    // The members are filled by position in the tests, so their order matters: result, enabled,
    // blockAll, unicastDisabled, allowInbound.
    struct Answers {
        HRESULT result = S_OK;  // for every setting of the profile
        bool enabled = true, blockAll = false, unicastDisabled = false, allowInbound = false;
    };
    // Keyed by a single NET_FW_PROFILE2 value. A profile with no entry answers E_NOTIMPL for its
    // settings.
    std::map<long, Answers> answers;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        // COM asks that the out pointer be null when an interface is refused, which the line above
        // sees to.
        return E_NOINTERFACE;
    }
    // The count is a constant because the object lives on the test's stack: Release must not
    // delete it, however often the code under test calls it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* profile) override {
        *profile = profiles;
        // The mask is written even when the result is a failure, so a caller has to go by the
        // HRESULT and not by the value.
        return profilesResult;
    }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 p, VARIANT_BOOL* v) override {
        // The three boolean settings share Flag, told apart by a pointer to the member of Answers
        // to read.
        return Flag(p, &Answers::enabled, v);
    }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2, VARIANT) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 p,
                                                         VARIANT_BOOL* v) override {
        return Flag(p, &Answers::blockAll, v);
    }
    HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(
        NET_FW_PROFILE_TYPE2 p, VARIANT_BOOL* v) override {
        return Flag(p, &Answers::unicastDisabled, v);
    }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(
        NET_FW_PROFILE_TYPE2, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnableRuleGroup(LONG, BSTR, VARIANT_BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(LONG, BSTR, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2 p,
                                                       NET_FW_ACTION* action) override {
        const auto it = answers.find(p);
        // The action is not a boolean, so it cannot go through Flag. A refusal set by the test
        // comes out as E_NOTIMPL here, where Flag passes on the code itself.
        if (it == answers.end() || FAILED(it->second.result)) return E_NOTIMPL;
        *action = it->second.allowInbound ? NET_FW_ACTION_ALLOW : NET_FW_ACTION_BLOCK;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR, VARIANT_BOOL*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE*) override {
        return E_NOTIMPL;
    }

private:
    // Looks up the profile, then its result, and writes v only on success. On a failure v keeps
    // what the caller had in it, so the caller must not use it.
    HRESULT Flag(NET_FW_PROFILE_TYPE2 p, bool Answers::*field, VARIANT_BOOL* v) {
        const auto it = answers.find(p);
        if (it == answers.end()) return E_NOTIMPL;
        if (FAILED(it->second.result)) return it->second.result;
        *v = (it->second.*field) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

// Goes from the fake's settings through ReadFirewallPolicy to the printed verdicts, then makes
// single settings fail, and last the question for the profile in force.
TEST(WinDoctorTest, FirewallIsReadThroughItsInterface) {
    FakePolicy policy;
    // Two bits are set, so the reading must hold two profiles although three have answers below.
    policy.profiles = NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC;
    policy.answers[NET_FW_PROFILE2_PRIVATE] = {S_OK, false, false, true, false};
    policy.answers[NET_FW_PROFILE2_PUBLIC] = {S_OK, true, false, true, false};
    policy.answers[NET_FW_PROFILE2_DOMAIN] = {S_OK, true, true, true, false};  // not in force
    FirewallReading reading = ReadFirewallPolicy(&policy);
    EXPECT_EQ(reading.unavailable, "");
    EXPECT_EQ(reading.currentProfiles, kFirewallPrivate | kFirewallPublic);
    // Stops the test before the indexed reads if the domain profile slipped in or one of the two
    // is absent.
    ASSERT_EQ(reading.profiles.size(), 2u);
    // The reading lists private before public; the indexes in the rest of this test rest on that
    // order.
    EXPECT_EQ(reading.profiles[0].profile, kFirewallPrivate);
    EXPECT_EQ(reading.profiles[0].enabled, std::optional<bool>(false));
    EXPECT_EQ(reading.profiles[1].profile, kFirewallPublic);
    EXPECT_EQ(reading.profiles[1].unicastResponsesBlocked, std::optional<bool>(true));
    EXPECT_EQ(reading.profiles[1].inboundAllowedByDefault, std::optional<bool>(false));
    const std::string text = Text(CheckFirewall(reading, "C:\\kit\\fpdscan.exe", 27999));
    // The private profile blocks unicast responses too, but its firewall is off, so the verdict is
    // ok. The public profile has the same setting with the firewall on, and gets FIX.
    EXPECT_NE(text.find("ok   firewall, private profile (in force): off"), std::string::npos);
    EXPECT_NE(text.find("FIX  firewall, public profile (in force): on and blocks unicast "
                        "responses to broadcasts"),
              std::string::npos);
    EXPECT_NE(text.find("netsh advfirewall firewall add rule"), std::string::npos);

    // A setting the object refuses stays unknown.
    policy.answers[NET_FW_PROFILE2_PUBLIC].result = E_ACCESSDENIED;
    // The fake is read by each call, so changing one field of it is enough for a new case. The
    // refused profile must still be listed, with empty optionals and not with false, which would
    // read as a known setting.
    reading = ReadFirewallPolicy(&policy);
    ASSERT_EQ(reading.profiles.size(), 2u);
    EXPECT_FALSE(reading.profiles[1].enabled.has_value());
    EXPECT_FALSE(reading.profiles[1].inboundAllowedByDefault.has_value());

    // With the profile in force unknown, the reading carries a reason that ends in the HRESULT in
    // hex; E_NOTIMPL is 0x80004001.
    policy.profilesResult = E_NOTIMPL;
    EXPECT_EQ(ReadFirewallPolicy(&policy).unavailable,
              "the profile in force is not told: 0x80004001");
}

TEST(WinDoctorTest, TheSystemsFirewallIsReadOrSaidToBeUnreadable) {
    // Uses the system's own firewall object, unlike the fake above, so the result depends on where
    // the test runs.
    const FirewallReading reading = ReadFirewall();
    if (UnderWine()) {
        // Wine's object exists but answers no profile (E_NOTIMPL): only a real Windows
        // machine shows a reading, and so the verdicts, from the system.
        EXPECT_NE(reading.unavailable, "");
    } else {
        EXPECT_EQ(reading.unavailable, "");
        EXPECT_FALSE(reading.profiles.empty());
    }
    const std::string text = Text(CheckFirewall(reading, ProgramPath(), kScannerPort));
    // A reading that failed must still help the user, so the report has to carry the full command
    // that opens the port, down to the port number and the protocol.
    if (!reading.unavailable.empty()) {
        EXPECT_NE(text.find("if a scan finds nothing, open the port in a Command Prompt run as "
                            "administrator: netsh advfirewall firewall add rule name=\"fpdscan "
                            "UDP 27999\" dir=in action=allow protocol=UDP localport=27999"),
                  std::string::npos)
            << text;
    }
}

// The namespace starts with loopback alone, so every adapter in the second reading is one that
// this test added.
TEST(WinDoctorTest, AdaptersHaveTheirFriendlyAndGuidNamesAndApipaIsNamed) {
    testsupport::RequireOwnNetworkNamespace();
    // Only loopback, which is left out.
    const WindowsAdapterReading none = ReadWindowsAdapters();
    // Two answers count as no adapters: code 232, or code 0 with an empty list.
    EXPECT_TRUE(none.code == 232u || (none.code == 0u && none.adapters.empty())) << none.code;
    // Two addresses with different prefix lengths check that each address keeps its own mask.
    ASSERT_TRUE(testsupport::AddVethPair("fwd0", {"10.77.6.1/24", "10.77.7.1/16"}));
    // The automatic private address, as Windows gives it when no DHCP server answers.
    ASSERT_TRUE(testsupport::AddVethPair("fwd1", {"169.254.7.9/16"}));
    // Read only now, since the reading is a snapshot and the first one was taken before the links
    // existed.
    const WindowsAdapterReading reading = ReadWindowsAdapters();
    ASSERT_EQ(reading.code, 0u);
    // These point into reading.adapters, so reading must stay unchanged as long as they are used.
    // They stay null if the name is not found, which the assertions after the loop catch before
    // any use.
    const WindowsAdapter* plain = nullptr;
    const WindowsAdapter* apipa = nullptr;
    for (const auto& adapter : reading.adapters) {
        // Wine names each adapter after the Linux interface and gives it a GUID name.
        if (adapter.friendlyName == "fwd0") plain = &adapter;
        if (adapter.friendlyName == "fwd1") apipa = &adapter;
        EXPECT_EQ(adapter.guidName.front(), '{') << adapter.guidName;
        EXPECT_EQ(adapter.guidName.back(), '}') << adapter.guidName;
    }
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(apipa, nullptr);
    EXPECT_TRUE(plain->up);
    ASSERT_EQ(plain->addresses.size(), 2u);
    EXPECT_EQ(plain->addresses[0].address, "10.77.6.1");
    EXPECT_EQ(plain->addresses[0].mask, "255.255.255.0");
    EXPECT_EQ(plain->addresses[1].address, "10.77.7.1");
    EXPECT_EQ(plain->addresses[1].mask, "255.255.0.0");
    const std::string text = Text(CheckWindowsAdapters(reading));
    // The newline at the end of the expected text pins the end of the line: an ordinary address
    // carries no remark after its mask, unlike the automatic one below.
    EXPECT_NE(text.find("ok   adapter \"fwd0\" " + plain->guidName +
                        ": up, a scan sends from 10.77.6.1 mask 255.255.255.0\n"),
              std::string::npos)
        << text;
    // The line starts with blanks where others have ok or FIX, so an automatic address is reported
    // without a verdict.
    EXPECT_NE(text.find("     adapter \"fwd1\" " + apipa->guidName +
                        ": up, a scan sends from 169.254.7.9 mask 255.255.0.0, an automatic "
                        "private address (APIPA)"),
              std::string::npos)
        << text;
    // Removes the links so that a later test in the same namespace does not find them.
    testsupport::DeleteLink("fwd0");
    testsupport::DeleteLink("fwd1");
}

}  // namespace
}  // namespace fpdcli
