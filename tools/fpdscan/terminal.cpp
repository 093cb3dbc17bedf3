#include "terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace fpdcli {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int StderrColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace fpdcli
