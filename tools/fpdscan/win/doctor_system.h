// The Windows doctor's readings of the system: each one call of the system's, filling the
// plain records that the checks in doctor_*_win.h turn into lines.
#ifndef FPDSCAN_TOOLS_FPDSCAN_WIN_DOCTOR_SYSTEM_H
#define FPDSCAN_TOOLS_FPDSCAN_WIN_DOCTOR_SYSTEM_H

#if !defined(_WIN32)
#error "win/doctor_system.h reads the Windows system"
#endif

#include <winsock2.h>
#include <windows.h>
#include <netfw.h>

#include <cstdint>
#include <optional>
#include <string>

#include "doctor_adapters_win.h"
#include "doctor_firewall_win.h"
#include "doctor_udp_port_win.h"

namespace fpdcli {

// UTF-8 of a UTF-16 text of the system's; `length` -1: up to its NUL.
std::string Utf8FromWide(const wchar_t* text, int length = -1);

// This program's image path.
std::string ProgramPath();

// The sockets of the IPv4 and IPv6 UDP tables on `port` with their owners
// (GetExtendedUdpTable) and each owner's image (QueryFullProcessImageNameW).
UdpPortReading ReadUdpPortOwners(uint16_t port);

// GetUdpStatisticsEx for IPv4; nullopt with *code set when it fails.
std::optional<UdpCounters> ReadUdpCounters(uint32_t* code);

// GetAdaptersAddresses for IPv4, loopback left out.
WindowsAdapterReading ReadWindowsAdapters();

// The profiles in force and their settings, read through `policy`.
FirewallReading ReadFirewallPolicy(INetFwPolicy2* policy);

// The same through the system's firewall object; `unavailable` says why when it cannot be
// made. COM is started on the calling thread for the call and stopped again.
FirewallReading ReadFirewall();

}  // namespace fpdcli

#endif
