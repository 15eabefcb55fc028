/*
 * Runs the whole program inside one call to InitInstance. It sets up the Qt application and its
 * names, installs Qt's translations, sets the session restart hint and the organisation name,
 * registers the speech engine classes (or a test's replacement), starts the speech runtime and
 * shows the main dialog modally. The dialog is built and destroyed in an inner scope, so it is
 * gone before CoUninitialize runs. Seams lets a caller supply its own dialogs and engine
 * registration; otherwise the real ones are used.
 */
#include "app/orvane_app.h"

#include <QApplication>
#include <QSessionManager>

#include "app/qt_translations.h"
#include "app/speech_engine_registration.h"
#include "speech/class_factory.h"
#include "ui/dialog_facade.h"
#include "ui/orvane_dlg.h"

COrvaneApp theApp;

COrvaneApp::COrvaneApp() : m_dwRestartManagerSupportFlags(AFX_RESTART_MANAGER_SUPPORT_RESTART) {}

bool COrvaneApp::InitInstance(int& argc, char** argv) { return InitInstance(argc, argv, Seams{}); }

bool COrvaneApp::InitInstance(int& argc, char** argv, const Seams& seams) {
    std::unique_ptr<QApplication> application;
    // Qt allows one QApplication per process. If a caller already made one, it is reused and this
    // function neither owns nor destroys it; one made here lives until the function returns.
    if (QApplication::instance() == nullptr) {
        application = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setApplicationName(QString::fromLatin1(orvane::ui::kAppName));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setDesktopFileName(QStringLiteral("io.github.orvane.Orvane"));
    const orvane::app::QtTranslations qtTexts;
    // RegisterRestartHint connects to qApp, so it must come after the QApplication exists.
    RegisterRestartHint();
    RegisterSettingsKey();

    if (seams.registerSpeechEngine) {
        seams.registerSpeechEngine();
    } else {
        orvane::RegisterSpeechEngine();
    }
    orvane::CoInitialize();  // a failure shows later, when the window creates the engine

    orvane::ui::QtDialogs realDialogs;
    {
        // realDialogs is declared before this scope, so it outlives dlg whichever one is chosen.
        COrvaneDlg dlg(seams.dialogs != nullptr ? *seams.dialogs : realDialogs);
        m_pMainWnd = &dlg;
        dlg.exec();
        // Cleared before dlg is destroyed, so MainWindow() never points at a dead window.
        m_pMainWnd = nullptr;
    }  // the window releases its audio output, then its voice engine

    orvane::CoUninitialize();
    // After this line, locals are destroyed in reverse order: realDialogs, then the translator's
    // removal, then any QApplication made here.
    return false;
}

int COrvaneApp::ExitInstance() { return 0; }

void COrvaneApp::RegisterSettingsKey() {
    // Registered only: nothing is ever read or written under it.
    QApplication::setOrganizationName(QString::fromLatin1(kSettingsKey));
}

void COrvaneApp::RegisterRestartHint() {
    // The constructor sets the restart flag, so this is RestartIfRunning; clearing the flag would
    // give RestartNever.
    const QSessionManager::RestartHint hint =
        (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) != 0
            ? QSessionManager::RestartIfRunning
            : QSessionManager::RestartNever;
    auto apply = [hint](QSessionManager& manager) { manager.setRestartHint(hint); };
    // The hint is set on both the commit and the save-state requests. The lambda keeps its own
    // copy of the hint.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, qApp, apply);
    QObject::connect(qApp, &QGuiApplication::saveStateRequest, qApp, apply);
}
