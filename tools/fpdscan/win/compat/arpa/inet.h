// The address conversions (inet_pton, inet_ntop) come from Winsock on Windows.
#ifndef FPDSCAN_TOOLS_FPDSCAN_WIN_COMPAT_ARPA_INET_H
#define FPDSCAN_TOOLS_FPDSCAN_WIN_COMPAT_ARPA_INET_H

#if !defined(_WIN32)
#error "win/compat is for Windows builds only"
#endif

#include <winsock2.h>
#include <ws2tcpip.h>

#endif
