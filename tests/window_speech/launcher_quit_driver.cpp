// The program run to its end with a save under way: the window opens, saves
// slowly, is closed half-way through the save (the user answers Yes), and the
// program quits. Prints "closed" once the window and the application object
// are gone, so the test that starts it can time the quit on its own.
//
//   launcher_quit_driver WAV_PATH
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "app/orvane_app.h"
#include "tests/support/scripted_engine.h"
#include "tests/ui/support/modal_watch.h"
#include "tests/ui/support/scripted_dialogs.h"

using orvane::ui::MessageAnswer;
using orvane::ui::testing::ScriptedDialogs;
using namespace orvane::scripted;

namespace {

void SaveThenClose(QWidget* window) {
    if (auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("textEdit"))) {
        text->setPlainText(QString(1000, QLatin1Char('x')));
    }
    // The save runs a loop of its own: the close comes from a timer inside it.
    QTimer::singleShot(1000, window, [window] { window->close(); });
    if (auto* save = window->findChild<QPushButton*>(QStringLiteral("saveButton"))) save->click();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WAV_PATH\n", argv[0]);
        return 2;
    }
    ScriptedEngine engine;
    engine.SetVoices({TokenData{u"tok-zara", {{u"804", u"Zara"}}, u"Zara"}});
    engine.SetRenderTime(std::chrono::milliseconds(2500));
    ScriptedEngine::Registration registration;
    ScriptedDialogs dialogs;
    dialogs.QueueSaveFileAnswer(QString::fromLocal8Bit(argv[1]));
    dialogs.QueueQuestionAnswer(MessageAnswer::Yes);
    {
        int appArgc = 1;
        QApplication application(appArgc, argv);
        const auto ran = orvane::ui::testing::WhenModalAppears(SaveThenClose);
        COrvaneApp app;
        app.InitInstance(appArgc, argv,
                         COrvaneApp::Seams{&dialogs, [&] { registration = engine.Register(); }});
        if (!*ran) return 3;
    }
    std::puts("closed");
    std::fflush(stdout);
    return 0;
}
