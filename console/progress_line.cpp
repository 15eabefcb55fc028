/*
 * Draws and wipes a single in-place status line on stderr. Update skips a redraw while the last
 * one is under kInterval old, estimates the remaining time from the elapsed time and the fraction
 * done, and fills the localized Progress message. Clear, which the destructor also runs, erases
 * the line only if something is drawn.
 */
#include "console/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvane::say {

namespace {

void WriteErr(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + sent, text.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string Fixed(double value, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace

std::string ClockTime(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    char buffer[32];
    if (total >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
    }
    return buffer;
}

ProgressLine::ProgressLine(bool enabled, Language language)
    : enabled_(enabled), language_(language), start_(Clock::now()) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Update(double done, double soundSeconds) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (drawn_ && now - lastDrawn_ < kInterval) return;
    done = std::clamp(done, 0.0, 1.0);
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // The remaining time assumes a steady pace: 30 s elapsed at done 0.25 gives 30 × 0.75 / 0.25 =
    // 90 s, shown as 1:30. At zero there is no estimate, so "?" is shown.
    const std::string left = done > 0.0 ? ClockTime(elapsed * (1.0 - done) / done) : "?";
    const std::string line =
        Text(language_, Message::Progress,
             {Fixed(done * 100.0, 0), Fixed(soundSeconds, 1), ClockTime(elapsed), left});
    // A carriage return plus erase-to-end-of-line, so the new text replaces the old in place.
    WriteErr("\r\033[K" + line);
    lastDrawn_ = now;
    drawn_ = true;
}

void ProgressLine::Clear() {
    if (!drawn_) return;
    WriteErr("\r\033[K");
    drawn_ = false;
}

}  // namespace orvane::say
