// poll for the command's one use on Windows: asking whether the reader of standard output
// went away. Windows cannot poll a file or pipe descriptor; the answer is always "nothing
// to report", and a reader that went away shows as a failed write instead.
#ifndef FPDSCAN_TOOLS_FPDSCAN_WIN_COMPAT_POLL_H
#define FPDSCAN_TOOLS_FPDSCAN_WIN_COMPAT_POLL_H

#if !defined(_WIN32)
#error "win/compat is for Windows builds only"
#endif

// Winsock's pollfd takes sockets only; this one takes the C runtime's descriptors. Winsock
// comes first, so that its own declarations keep their names.
#include <winsock2.h>

struct fpdscan_compat_pollfd {
    int fd;
    short events;
    short revents;
};
#define pollfd fpdscan_compat_pollfd

inline int fpdscan_compat_poll(pollfd*, unsigned long, int) { return 0; }
#define poll fpdscan_compat_poll

#endif
