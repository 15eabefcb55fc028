/*
 * Binds F1 on a window to a help request. The request opens a help file, named after the program
 * and placed beside it, with the desktop's default handler. When that file is absent or no handler
 * opens it, a message box reports the failure.
 */
#include "ui/help_request.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QShortcut>
#include <QUrl>
#include <QWidget>

#include "resources/resource.h"
#include "ui/dialog_facade.h"

namespace orvane::ui {

namespace {

QString HelpFilePath() {
    const QFileInfo program(QCoreApplication::applicationFilePath());
    return program.absolutePath() + QLatin1Char('/') + program.completeBaseName() +
           QStringLiteral(".hlp");
}

}  // namespace

bool LaunchHelp(unsigned context) {
    Q_UNUSED(context);  // a desktop viewer opens a file, not a topic
    const QString path = HelpFilePath();
    if (!QFileInfo(path).isFile()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void RequestHelp(QWidget* window, int templateId, IDialogs& dialogs) {
    const unsigned context = res::HID_BASE_RESOURCE + static_cast<unsigned>(templateId);
    if (!LaunchHelp(context)) {
        dialogs.FrameworkMessageBox(window, QString::fromUtf8(kHelpFailedMessage));
    }
}

void InstallHelpKey(QWidget* window, int templateId, IDialogs& dialogs) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
    // WindowShortcut makes F1 fire anywhere in the window's top-level window, including its child
    // widgets.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window,
                     [window, templateId, &dialogs] { RequestHelp(window, templateId, dialogs); });
}

}  // namespace orvane::ui
