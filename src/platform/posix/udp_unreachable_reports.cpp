/*
 * Answers true for whatever socket it gets and makes no system call, leaving the socket untouched.
 */
#if defined(_WIN32)
#error "posix/udp_unreachable_reports.cpp is the POSIX form; build win/udp_unreachable_reports.cpp"
#endif

#include "platform/udp_unreachable_reports.h"

namespace libutil {
namespace platform {

bool DisablePortUnreachableReports(NativeSocket) { return true; }

}  // namespace platform
}  // namespace libutil
