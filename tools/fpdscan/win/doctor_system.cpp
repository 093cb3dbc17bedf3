/*
 * Fetches the system facts the doctor's checks judge: UDP port owners, UDP counters, adapters and
 * the program's own path. The variable-size tables are read through ReadGrowing into a byte
 * buffer, then copied into plain structures with addresses as text and names as UTF-8. A failed
 * table read returns the system's error code in place of data.
 */
#if !defined(_WIN32)
#error "win/doctor_system.cpp reads the Windows system"
#endif

#include "win/doctor_system.h"

#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

namespace fpdcli {

namespace {

// A system table read the documented way: ask, grow to the size named, ask again. Bounded,
// since the table can grow between the calls.
template <typename Read>
DWORD ReadGrowing(std::vector<unsigned char>& storage, ULONG firstSize, Read read) {
    ULONG size = firstSize;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The read call stores the size it needs in size, so the next attempt allocates that much.
        storage.assign(size, 0);
        result = read(storage.data(), &size);
        // Both codes mean a buffer too small: GetExtendedUdpTable returns the first,
        // GetAdaptersAddresses the second. After four such answers the code goes to the caller as
        // a failure.
        if (result != ERROR_INSUFFICIENT_BUFFER && result != ERROR_BUFFER_OVERFLOW) break;
    }
    return result;
}

std::string AddressText(int family, const void* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family, const_cast<void*>(address), text, sizeof text) == nullptr) return "?";
    return text;
}

void NameOwner(UdpPortOwner& owner) {
    // Process 0 is the system's idle process, which cannot be opened, so the owner stays without
    // an image or an error.
    if (owner.pid == 0) return;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner.pid);
    if (process == nullptr) {
        owner.imageError = GetLastError();
        return;
    }
    // Room for the longest path Windows allows, about 32767 characters. The call takes the
    // capacity in length and replaces it with the count written, without the terminator.
    std::vector<wchar_t> image(32768);
    DWORD length = static_cast<DWORD>(image.size());
    if (QueryFullProcessImageNameW(process, 0, image.data(), &length) != 0)
        owner.image = Utf8FromWide(image.data(), static_cast<int>(length));
    else
        owner.imageError = GetLastError();
    CloseHandle(process);
}

}  // namespace

// A negative length means that text ends at its null character. Empty input and a failed
// conversion both give an empty string.
std::string Utf8FromWide(const wchar_t* text, int length) {
    if (text == nullptr || length == 0) return std::string();
    // The first call only measures; the second writes into a string of exactly that size.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], bytes, nullptr, nullptr);
    // With a negative length the terminator is converted too: L"ab" gives 3 bytes, and the last is
    // removed to leave "ab".
    if (length < 0 && !out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::string ProgramPath() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut off, so it is dropped as if it were
    // unknown.
    if (length == 0 || length >= path.size()) return std::string();
    return Utf8FromWide(path.data(), static_cast<int>(length));
}

UdpPortReading ReadUdpPortOwners(uint16_t port) {
    UdpPortReading reading;
    std::vector<unsigned char> storage;
    DWORD result = ReadGrowing(storage, sizeof(MIB_UDPTABLE_OWNER_PID), [](void* b, ULONG* n) {
        return GetExtendedUdpTable(b, n, TRUE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    });
    if (result != NO_ERROR) {
        reading.code = result;
        return reading;
    }
    const auto* v4 = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(storage.data());
    for (DWORD i = 0; i < v4->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = v4->table[i];
        // The port sits in network byte order in the low 16 bits: on a little-endian machine port
        // 80 reads as 0x5000 until ntohs swaps it.
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
        UdpPortOwner owner;
        owner.localAddress = AddressText(AF_INET, &row.dwLocalAddr);
        owner.pid = row.dwOwningPid;
        reading.owners.push_back(owner);
    }
    // A dual-stack IPv6 socket on the port holds it for IPv4 too. No IPv6 table (no IPv6
    // stack) is no failure.
    result = ReadGrowing(storage, sizeof(MIB_UDP6TABLE_OWNER_PID), [](void* b, ULONG* n) {
        return GetExtendedUdpTable(b, n, TRUE, AF_INET6, UDP_TABLE_OWNER_PID, 0);
    });
    if (result == NO_ERROR) {
        const auto* v6 = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID*>(storage.data());
        for (DWORD i = 0; i < v6->dwNumEntries; ++i) {
            const MIB_UDP6ROW_OWNER_PID& row = v6->table[i];
            if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
            UdpPortOwner owner;
            owner.localAddress = AddressText(AF_INET6, row.ucLocalAddr);
            owner.pid = row.dwOwningPid;
            reading.owners.push_back(owner);
        }
    }
    // Names are looked up once both tables are in, and written into the entries in place. A
    // process that cannot be opened keeps its pid and address.
    for (auto& owner : reading.owners) NameOwner(owner);
    return reading;
}

std::optional<UdpCounters> ReadUdpCounters(uint32_t* code) {
    MIB_UDPSTATS stats{};
    const ULONG result = GetUdpStatisticsEx(&stats, AF_INET);
    if (result != NO_ERROR) {
        // The code is written only on failure, so the caller must set it beforehand.
        if (code != nullptr) *code = result;
        return std::nullopt;
    }
    UdpCounters counters;
    counters.received = stats.dwInDatagrams;
    counters.errors = stats.dwInErrors;
    counters.noPort = stats.dwNoPorts;
    return counters;
}

WindowsAdapterReading ReadWindowsAdapters() {
    WindowsAdapterReading reading;
    std::vector<unsigned char> storage;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // 15 KB is the size the system's documentation advises for the first call.
    const DWORD result = ReadGrowing(storage, 15 * 1024, [flags](void* b, ULONG* n) {
        return GetAdaptersAddresses(AF_INET, flags, nullptr,
                                    static_cast<IP_ADAPTER_ADDRESSES*>(b), n);
    });
    if (result != NO_ERROR) {
        reading.code = result;
        return reading;
    }
    // The list's nodes, names and addresses all lie inside storage, which must stay alive and
    // unchanged during the walk.
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(storage.data()); a != nullptr;
         a = a->Next) {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        WindowsAdapter adapter;
        adapter.guidName = a->AdapterName != nullptr ? a->AdapterName : "";
        adapter.friendlyName = Utf8FromWide(a->FriendlyName);
        adapter.up = a->OperStatus == IfOperStatusUp;
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u != nullptr;
             u = u->Next) {
            const SOCKADDR* sa = u->Address.lpSockaddr;
            if (sa == nullptr || sa->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
            in_addr mask{};
            // A prefix above 32 is not valid for IPv4 and is treated as 32, a single address.
            const unsigned bits = u->OnLinkPrefixLength <= 32 ? u->OnLinkPrefixLength : 32;
            // Shifting 32 bits by 32 is undefined, so a prefix of 0 is handled apart. A prefix of
            // 24 shifts by 8 and gives 0xffffff00, 255.255.255.0.
            mask.s_addr = htonl(bits == 0 ? 0u : 0xffffffffu << (32 - bits));
            adapter.addresses.push_back(
                {AddressText(AF_INET, &in->sin_addr), AddressText(AF_INET, &mask)});
        }
        // An adapter without an IPv4 address is still listed, with an empty address list.
        reading.adapters.push_back(std::move(adapter));
    }
    return reading;
}

}  // namespace fpdcli
