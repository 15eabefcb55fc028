// Acting on a modal window once it is up: the code that opened it is blocked
// in its own loop, so the test's step runs from a timer.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace orvane::ui::testing {

// Polls until a modal window is active, then runs step on it (once). Gives
// up after timeoutMs; returns a flag that tells whether step ran.
std::shared_ptr<bool> WhenModalAppears(std::function<void(QWidget*)> step, int timeoutMs = 5000);

}  // namespace orvane::ui::testing
