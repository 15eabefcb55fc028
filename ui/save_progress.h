// How far a save has come, in the window's caption ("<caption> 42%") and on
// the task bar, read from the engine about once a second.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>

#include "speech/speech_engine.h"

class QWidget;

namespace orvane::ui {

class LauncherEntry;

// The whole percent of what is queued that is rendered, 0..100.
int PercentRendered(const SPVOICESTATUS& status);

class SaveProgress {
  public:
    // Shows the progress at once and then about once a second, in the
    // window's caption and on its launcher entry.
    SaveProgress(QWidget& window, ISpVoice& engine, QString caption, LauncherEntry& launcher);
    // The caption goes back to `caption`; the task bar shows no progress.
    ~SaveProgress();
    SaveProgress(const SaveProgress&) = delete;
    SaveProgress& operator=(const SaveProgress&) = delete;

  private:
    void Update();

    QPointer<QWidget> m_window;
    ISpVoice& m_engine;
    QString m_caption;
    LauncherEntry& m_launcher;
    QTimer m_timer;
};

}  // namespace orvane::ui
