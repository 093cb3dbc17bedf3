// ProgressLine: the one-line progress indicator on stderr while the tool listens. It is
// redrawn in place with a carriage return and cleared before any other output and at the
// end, so it never mixes into the device lines. It is cut to one column less than the
// terminal is wide, since a line that fills the width wraps and leaves a copy behind at each
// redraw. When disabled it writes nothing at all.
#ifndef FPDSCAN_TOOLS_FPDSCAN_PROGRESS_LINE_H
#define FPDSCAN_TOOLS_FPDSCAN_PROGRESS_LINE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace fpdcli {

class ProgressLine {
public:
    // `columns` tells the terminal's current width (0: unknown, the line is not cut); it is
    // asked at each redraw, so that a resized terminal is followed.
    ProgressLine(std::FILE* out, bool enabled, int (*columns)() = nullptr)
        : m_out(out), m_enabled(enabled), m_columns(columns) {}

    // Replaces the shown line with `text`.
    void Show(const std::string& text);

    // Removes the shown line, if any.
    void Clear();

private:
    std::FILE* m_out;
    bool m_enabled;
    int (*m_columns)();
    bool m_shown = false;
};

// "listening: 1.4 s left, 2 devices"
std::string ListeningText(double secondsLeft, std::size_t devices);

// "watching: round 3, 2 devices present"
std::string WatchingText(unsigned long round, std::size_t present);

}  // namespace fpdcli

#endif
