#if !defined(_WIN32)
#error "win/terminal.cpp is the Windows form; build terminal.cpp"
#endif

#include "terminal.h"

#include <io.h>
#include <windows.h>

namespace fpdcli {

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

int StderrColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int StdoutColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// Windows does not show a closed pipe on the handle until a write fails; the failed write
// then ends the run.
bool ReaderGone(std::FILE*) { return false; }

}  // namespace fpdcli
