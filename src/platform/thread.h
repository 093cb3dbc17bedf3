// The thread type of the library's worker and I/O threads, chosen per platform: Boost.Thread
// on POSIX systems, the platform layer's own type on Windows (platform/win/thread.h), which
// offers the same operations under the same names. Code above this layer names only these:
//   Thread                 start a bound function; interrupt, join, try_join_for, detach,
//                          joinable, get_id, native_handle
//   ThreadId               comparable thread ids; ThreadId() is "no thread"
//   ThreadInterrupted      what an interruption point raises in an interrupted thread
//   ThreadResourceError    what a failure to create a thread (or a join of itself) raises
//   SteadyClock, Milliseconds, Seconds   the clock and durations the calls take
//   this_thread::get_id, interruption_point, interruption_requested, sleep_for, sleep_until
//   this_thread::disable_interruption    the scope in which interruption points do nothing
#ifndef FPDSCAN_PLATFORM_THREAD_H
#define FPDSCAN_PLATFORM_THREAD_H

#if defined(_WIN32)
#include "platform/win/thread.h"
#else
#include <boost/chrono/duration.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/thread.hpp>

namespace libutil {
namespace platform {

using Thread = boost::thread;
using ThreadId = boost::thread::id;
using ThreadInterrupted = boost::thread_interrupted;
using ThreadResourceError = boost::thread_resource_error;
using SteadyClock = boost::chrono::steady_clock;
using Milliseconds = boost::chrono::milliseconds;
using Seconds = boost::chrono::seconds;

namespace this_thread {
using boost::this_thread::get_id;
using boost::this_thread::interruption_point;
using boost::this_thread::interruption_requested;
using boost::this_thread::sleep_for;
using boost::this_thread::sleep_until;
using disable_interruption = boost::this_thread::disable_interruption;
}  // namespace this_thread

}  // namespace platform
}  // namespace libutil
#endif

#endif
