// The application object: prepares the platform, runs the main window
// modally and tears down in order once it closes.
#pragma once

#include <functional>
#include <memory>

class COrvaneDlg;
class QWidget;

namespace orvane::ui {
class IDialogs;
}

class COrvaneApp {
  public:
    // The program restarts after a crash; nothing is recovered or reopened.
    static constexpr unsigned AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x1;
    static constexpr char kSettingsKey[] = "Orvane@482017396";
    static constexpr char kVersion[] = "1.0.0.1";

    // What a test puts in place of the real boxes and engine classes.
    struct Seams {
        orvane::ui::IDialogs* dialogs = nullptr;     // null: the real boxes
        std::function<void()> registerSpeechEngine;  // empty: the program's engine
    };

    COrvaneApp();

    // Runs the whole program; returns false, so no loop of its own follows.
    // Creates the QApplication unless one exists.
    bool InitInstance(int& argc, char** argv);
    bool InitInstance(int& argc, char** argv, const Seams& seams);
    // The process's exit code.
    int ExitInstance();

    unsigned RestartManagerSupport() const { return m_dwRestartManagerSupportFlags; }
    // The running main window, null outside the modal run.
    QWidget* MainWindow() const { return m_pMainWnd; }

  private:
    void RegisterSettingsKey();
    void RegisterRestartHint();

    unsigned m_dwRestartManagerSupportFlags;
    QWidget* m_pMainWnd = nullptr;
};

extern COrvaneApp theApp;
