/*
 * Shows how far the engine has rendered while this object lives: construction starts a one-second
 * timer whose Update writes the percent after the caption and publishes it to the launcher entry,
 * and destruction restores both.
 */
#include "ui/save_progress.h"

#include <QWidget>
#include <algorithm>

#include "ui/launcher_entry.h"

namespace orvane::ui {

namespace {

constexpr int kUpdateMs = 1000;

}  // namespace

int PercentRendered(const SPVOICESTATUS& status) {
    if (status.ullCharsQueued == 0) return 0;
    // Rendered is capped at queued, which keeps the result in 0..100. For example, 50 of 200 gives
    // 25, and 250 of 200 gives 100.
    const std::uint64_t rendered = std::min(status.ullCharsRendered, status.ullCharsQueued);
    return static_cast<int>(rendered * 100 / status.ullCharsQueued);
}

SaveProgress::SaveProgress(QWidget& window, ISpVoice& engine, QString caption,
                           LauncherEntry& launcher)
    : m_window(&window), m_engine(engine), m_caption(std::move(caption)), m_launcher(launcher) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Update(); });
    m_timer.start(kUpdateMs);
    Update();
}

SaveProgress::~SaveProgress() {
    m_timer.stop();
    if (!m_window.isNull()) m_window->setWindowTitle(m_caption);
    m_launcher.Publish(0.0, false);
}

void SaveProgress::Update() {
    SPVOICESTATUS status;
    // A failed status read leaves the last shown progress as it is.
    if (Failed(m_engine.GetStatus(&status))) return;
    const int percent = PercentRendered(status);
    if (!m_window.isNull()) {
        m_window->setWindowTitle(m_caption + QStringLiteral(" %1%").arg(percent));
    }
    m_launcher.Publish(percent / 100.0, true);
}

}  // namespace orvane::ui
