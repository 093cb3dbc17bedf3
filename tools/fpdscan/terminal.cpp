/*
 * Puts questions about streams to isatty, ioctl and poll, and turns a failed call into false or 0.
 */
#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fpdcli {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int StderrColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

int StdoutColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool ReaderGone(std::FILE* stream) {
    // No events are requested because poll reports POLLERR and POLLHUP regardless.
    pollfd output{fileno(stream), 0, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace fpdcli
