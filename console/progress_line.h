// One line on stderr that a long job redraws in place: percent done, seconds
// of sound so far, elapsed and remaining time. Drawn only when enabled (a
// terminal, no -q) and at most four times a second.
#pragma once

#include <chrono>
#include <string>

#include "console/say_texts.h"

namespace orvane::say {

class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(bool enabled, Language language);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` of 0..1; redraws unless the last drawing is under 250 ms old.
    void Update(double done, double soundSeconds);
    // Wipes the line, so that messages and the shell start on a clean one.
    void Clear();

    static constexpr auto kInterval = std::chrono::milliseconds(250);

  private:
    bool enabled_;
    Language language_;
    Clock::time_point start_;
    Clock::time_point lastDrawn_{};
    bool drawn_ = false;
};

// "m:ss", or "h:mm:ss" from an hour on.
std::string ClockTime(double seconds);

}  // namespace orvane::say
