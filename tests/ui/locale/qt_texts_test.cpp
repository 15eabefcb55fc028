// Qt's own texts under the user's locale: the program is started as a user
// starts it, with the real file dialog and message boxes, and the save
// dialog's and a box's buttons are read while they are up. CTest runs each
// case under its own LANG (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/orvane_app.h"
#include "speech/class_factory.h"
#include "tests/support/scripted_engine.h"
#include "ui/orvane_dlg.h"

namespace {

struct QtTexts {
    QStringList saveDialogButtons;
    QString lookIn;
    QString boxButton;
};

// Runs step once a modal window of type T is up; gives up after 10 s.
template <typename T>
void WhenModalIs(std::function<void(T*)> step) {
    auto* timer = new QTimer(qApp);
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks, step]() mutable {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if ((modal != nullptr && modal->isVisible()) || ++ticks > 1000) {
            timer->stop();
            timer->deleteLater();
            if (modal != nullptr) step(modal);
        }
    });
    timer->start(10);
}

void ClickLater(QAbstractButton* button) {
    QTimer::singleShot(0, button, [button] { button->click(); });
}

class QtTextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.AddVoice({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\zh",
                         {{u"804", u"中文女声"}},
                         u"Chinese"});
        orvane::UnregisterAllClasses();
    }

    // Save (cancelled in its file dialog), then a preview the engine refuses,
    // whose box is answered; then the window closes.
    QtTexts RunTheProgram() {
        QtTexts seen;
        WhenModalIs<COrvaneDlg>([this, &seen](COrvaneDlg* window) {
            WhenModalIs<QFileDialog>([this, &seen, window](QFileDialog* dialog) {
                for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                    seen.saveDialogButtons << button->text();
                }
                seen.lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text();
                WhenModalIs<QMessageBox>([&seen, window](QMessageBox* box) {
                    seen.boxButton = box->button(QMessageBox::Ok)->text();
                    box->button(QMessageBox::Ok)->click();
                    QTimer::singleShot(0, window, [window] { window->close(); });
                });
                engine.SetStatus("SpVoice.Speak", orvane::E_FAIL);
                ClickLater(window->findChild<QPushButton*>(QStringLiteral("previewButton")));
                dialog->reject();
            });
            ClickLater(window->findChild<QPushButton*>(QStringLiteral("saveButton")));
        });
        int argc = 1;
        char name[] = "orvane";
        char* argv[] = {name, nullptr};
        app.InitInstance(argc, argv,
                         COrvaneApp::Seams{nullptr, [this] { registration = engine.Register(); }});
        return seen;
    }

    orvane::scripted::ScriptedEngine engine;
    orvane::scripted::ScriptedEngine::Registration registration;
    COrvaneApp app;
};

TEST_F(QtTextsTest, ChineseUnderZhCn) {
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("zh_CN"));
    const QtTexts seen = RunTheProgram();
    EXPECT_EQ(seen.saveDialogButtons, (QStringList{"保存(&S)", "取消"}));
    EXPECT_EQ(seen.lookIn, QStringLiteral("查找范围："));
    EXPECT_EQ(seen.boxButton, QStringLiteral("确定"));
}

TEST_F(QtTextsTest, EnglishUnderEnUs) {
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("en_US"));
    const QtTexts seen = RunTheProgram();
    EXPECT_EQ(seen.saveDialogButtons, (QStringList{"&Save", "Cancel"}));
    EXPECT_EQ(seen.lookIn, QStringLiteral("Look in:"));
    EXPECT_EQ(seen.boxButton, QStringLiteral("OK"));
}

}  // namespace
