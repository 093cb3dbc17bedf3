/*
 * Escapes a Windows path byte by byte for the terminal: C:\tools\xa prints as C:\tools\\xa, while
 * C:\tools\a stays as it is.
 */
#include "doctor_path_text_win.h"

#include <cstddef>

#include "table_writer.h"

namespace fpdcli {

std::string WindowsPathText(const std::string& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '\\') {
            text += TerminalText(std::string(1, path[i]));
            continue;
        }
        const bool beforeX = i + 1 < path.size() && (path[i + 1] == 'x' || path[i + 1] == 'X');
        text += beforeX ? "\\\\" : "\\";
    }
    return text;
}

}  // namespace fpdcli
