/*
 * Draws the progress text over itself by erasing the terminal line and writing without a newline,
 * and builds the two texts shown there; m_shown lets Clear skip the erase when nothing has been
 * drawn.
 */
#include "progress_line.h"

#include <algorithm>

namespace fpdcli {

namespace {

// Carriage return, then erase to the end of the line.
constexpr const char* kClearLine = "\r\x1b[K";

std::string Devices(std::size_t n) { return std::to_string(n) + (n == 1 ? " device" : " devices"); }

}  // namespace

void ProgressLine::Show(const std::string& text) {
    if (!m_enabled) return;
    // At 80 columns at most 79 bytes are written; a width of 0 or 1 leaves the text uncut.
    const int columns = m_columns != nullptr ? m_columns() : 0;
    // The texts are ASCII, one column per byte.
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : text.size();
    std::fputs(kClearLine, m_out);
    std::fwrite(text.data(), 1, std::min(room, text.size()), m_out);
    std::fflush(m_out);
    m_shown = true;
}

void ProgressLine::Clear() {
    if (!m_enabled || !m_shown) return;
    std::fputs(kClearLine, m_out);
    std::fflush(m_out);
    m_shown = false;
}

std::string ListeningText(double secondsLeft, std::size_t devices) {
    char text[64];
    // The time left can fall below zero, so -0.3 is shown as 0.0.
    std::snprintf(text, sizeof text, "listening: %.1f s left, ", std::max(0.0, secondsLeft));
    return text + Devices(devices);
}

std::string WatchingText(unsigned long round, std::size_t present) {
    return "watching: round " + std::to_string(round) + ", " + Devices(present) + " present";
}

}  // namespace fpdcli
