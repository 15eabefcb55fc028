// How the main window answers keys, clicks, the system menu and F1, and that
// every event of its routing table reaches its handler.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include "tests/ui/exposed_dlg.h"
#include "tests/ui/scripted_speech.h"
#include "tests/ui/support/modal_watch.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/about_dlg.h"
#include "ui/busy_cursor.h"
#include "ui/sorted_combo_box.h"

namespace {

using orvane::ui::MessageIcon;
using orvane::ui::testing::ExposedDlg;
using orvane::ui::testing::ScriptedDialogs;
using orvane::ui::testing::WhenModalAppears;

// Member order matters. speech comes first so its voice is registered before dlg is built, and
// dialogs precedes dlg because dlg is built with a reference to it. Destruction runs in reverse,
// so the window goes before both.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dlg.show();
        // Key clicks are sent to QApplication::focusWidget, which needs the window active. Without
        // this wait, keys could go to another window or nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }

    // Finds a descendant by object name. A missing one is a non-fatal failure that names it, and
    // the caller gets nullptr.
    template <typename T = QWidget>
    T* Child(const char* name) {
        T* child = dlg.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Enter where the focus is, as the user presses it.
    void PressEnterIn(QWidget* widget) {
        widget->setFocus();
        // The key is sent to focusWidget rather than widget, because setFocus hands focus to a
        // focus proxy if the widget has one. The key then lands where a real press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    orvane::ui::testing::ScriptedSpeech speech;
    ScriptedDialogs dialogs;
    ExposedDlg dlg{dialogs};
};

// Return in the multi-line editor stays in the editor. "ab", Return, "c" gives "ab\nc", and Return
// must not accept the dialog.
TEST_F(WindowTest, EnterInTheTextAreaInsertsALineBreakAndKeepsTheWindow) {
    auto* text = Child<QPlainTextEdit>("textEdit");
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("ab"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("c"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("ab\nc"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// Non-numeric text makes Return show exactly one box and keep the window. Focus returns to the
// field with all its text selected, ready to be retyped.
TEST_F(WindowTest, EnterInThePreviewLengthWithLettersShowsTheMessageAndKeepsTheWindow) {
    auto* edit = Child<QLineEdit>("previewCharsEdit");
    edit->setText(QStringLiteral("abc"));
    PressEnterIn(edit);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<QString>{QStringLiteral("请输入一个整数。")});
    EXPECT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("abc"));
}

// A valid count makes Return accept the dialog and store the parsed value. "30" becomes
// m_nPreviewChars == 30 with no box.
TEST_F(WindowTest, EnterInThePreviewLengthHolding30Closes) {
    auto* edit = Child<QLineEdit>("previewCharsEdit");
    edit->setText(QStringLiteral("30"));
    PressEnterIn(edit);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nPreviewChars, 30);
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// Each target needs a fresh window because accepting closes it. A local ScriptedDialogs answers
// for each window while the fixture's dlg is left alone.
TEST_F(WindowTest, EnterOutsideTextAndButtonsIsAccept) {
    for (const char* name : {"volumeSlider", "rateSlider", "voiceCombo", "formatCombo"}) {
        SCOPED_TRACE(name);
        ScriptedDialogs localDialogs;
        ExposedDlg window(localDialogs);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.findChild<QWidget*>(name)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
}

TEST_F(WindowTest, EnterOnAPushButtonClicksItAndKeepsTheWindow) {
    struct Case {
        const char* button;
        const char* handler;
    };
    // Each pair maps a button's object name to the key under which ExposedDlg counts its handler's
    // calls.
    const Case cases[] = {{"previewButton", "preview"},
                          {"saveButton", "save"},
                          {"openFileButton", "open"},
                          {"clearButton", "clear"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Every button must also leave the window open. Otherwise the next iteration would press
        // Enter in a hidden window.
        PressEnterIn(Child(c.button));
        EXPECT_EQ(dlg.Calls(c.handler), 1);
        EXPECT_TRUE(dlg.isVisible());
    }
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(WindowTest, EnterRightAfterOpeningStartsAPreview) {
    // No focus is moved here, so Return goes to whatever has focus as the window opens. That press
    // must start exactly one preview.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dlg.Calls("preview"), 1);
    EXPECT_TRUE(dlg.isVisible());
}

// Escape rejects even though the field holds invalid text. The field is never validated on this
// path.
TEST_F(WindowTest, EscapeClosesWithoutTakingTheFields) {
    auto* edit = Child<QLineEdit>("previewCharsEdit");
    edit->setText(QStringLiteral("letters"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(WindowTest, CloseBoxClosesWithoutPrompt) {
    Child<QLineEdit>("previewCharsEdit")->setText(QStringLiteral("letters"));
    // close() returns true only when the close event was accepted. Invalid field text must neither
    // block it nor raise a box.
    EXPECT_TRUE(dlg.close());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(WindowTest, ClicksAndSelectionsReachTheirHandlers) {
    QTest::mouseClick(Child("previewButton"), Qt::LeftButton);
    QTest::mouseClick(Child("saveButton"), Qt::LeftButton);
    QTest::mouseClick(Child("openFileButton"), Qt::LeftButton);
    QTest::mouseClick(Child("clearButton"), Qt::LeftButton);
    for (const char* handler : {"preview", "save", "open", "clear"}) {
        EXPECT_EQ(dlg.Calls(handler), 1) << handler;
    }

    auto* voices = Child<orvane::ui::SortedComboBox>("voiceCombo");
    auto* formats = Child<orvane::ui::SortedComboBox>("formatCombo");
    // Two items give Key_Down somewhere to go: from index 0 to index 1, as checked below.
    for (auto* combo : {voices, formats}) {
        combo->AddString(QStringLiteral("b"));
        combo->AddString(QStringLiteral("a"));
        combo->SetCurSel(0);  // the program's own selection is silent
    }
    EXPECT_EQ(dlg.Calls("voice") + dlg.Calls("format"), 0);
    voices->setFocus();
    QTest::keyClick(voices, Qt::Key_Down);
    EXPECT_EQ(dlg.Calls("voice"), 1);
    EXPECT_EQ(voices->GetCurSel(), 1);
    formats->setFocus();
    QTest::keyClick(formats, Qt::Key_Down);
    EXPECT_EQ(dlg.Calls("format"), 1);
    // Moving the format combo must leave the voice count unchanged, so each combo reaches only its
    // own handler.
    EXPECT_EQ(dlg.Calls("voice"), 1);
}

// The voice combo is editable. Neither typing an existing name nor typing a new one and pressing
// Return may add an item, change the selection or call the voice handler.
TEST_F(WindowTest, TypedComboTextChangesNothing) {
    auto* voices = Child<orvane::ui::SortedComboBox>("voiceCombo");
    voices->AddString(QStringLiteral("alpha"));
    voices->AddString(QStringLiteral("beta"));
    const int entries = voices->count();
    voices->SetCurSel(voices->findText(QStringLiteral("alpha")));
    const int selected = voices->GetCurSel();
    voices->setFocus();
    voices->lineEdit()->selectAll();
    QTest::keyClicks(voices->lineEdit(), QStringLiteral("beta"));
    Child("formatCombo")->setFocus();  // leaving the field
    voices->setFocus();
    voices->lineEdit()->selectAll();
    QTest::keyClicks(voices->lineEdit(), QStringLiteral("gamma"));
    QTest::keyClick(voices->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(voices->count(), entries);
    EXPECT_EQ(voices->GetCurSel(), selected);
    EXPECT_EQ(dlg.Calls("voice"), 0);
}

TEST_F(WindowTest, EverySliderMoveIsAScrollEventAtTheNewPosition) {
    auto* volume = Child<QSlider>("volumeSlider");
    auto* rate = Child<QSlider>("rateSlider");
    volume->setValue(50);  // the program's own setting sends nothing
    // Setting the range here fixes End's target at 10, whatever range the window chose.
    rate->setRange(-10, 10);
    rate->setValue(0);
    EXPECT_EQ(dlg.Calls("scroll"), 0);

    volume->setFocus();
    // Volume from 50: Right moves one step to 51, then PageUp adds pageStep. Rate from 0: Left
    // gives -1, then End jumps to the maximum, 10.
    QTest::keyClick(volume, Qt::Key_Right);
    QTest::keyClick(volume, Qt::Key_PageUp);
    rate->setFocus();
    QTest::keyClick(rate, Qt::Key_Left);
    QTest::keyClick(rate, Qt::Key_End);

    const auto& scrolls = dlg.Scrolls();
    ASSERT_EQ(scrolls.size(), 4u);
    EXPECT_EQ(scrolls[0].slider, volume);
    EXPECT_EQ(scrolls[0].sliderValue, 51);
    EXPECT_EQ(scrolls[1].sliderValue, 51 + volume->pageStep());
    EXPECT_EQ(scrolls[2].slider, rate);
    EXPECT_EQ(scrolls[2].sliderValue, -1);
    EXPECT_EQ(scrolls[3].sliderValue, 10);
}

// The About item's id is 16, whose low four bits are zero. A system command with extra low bits
// still matches it, as SystemCommandsAreMatchedOnTheirHighBits relies on.
TEST_F(WindowTest, SystemMenuEndsWithTheAboutItem) {
    QMenu* menu = dlg.SystemMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 3);
    QAction* about = actions.back();
    EXPECT_EQ(about->text(), QStringLiteral("关于 Orvane(&A)..."));
    EXPECT_EQ(about->data().toUInt(), 16u);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    bool hasClose = false;
    for (QAction* action : actions) hasClose |= action->data().toUInt() == COrvaneDlg::SC_CLOSE;
    EXPECT_TRUE(hasClose);
}

TEST_F(WindowTest, RightClickOnTheFreeAreaShowsTheSystemMenu) {
    // A point three pixels inside the bottom-right corner. The assert makes sure no child covers
    // it, so the event reaches the dialog itself.
    const QPoint free(dlg.width() - 3, dlg.height() - 3);
    ASSERT_EQ(dlg.childAt(free), nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, free, dlg.mapToGlobal(free));
    QApplication::sendEvent(&dlg, &event);
    EXPECT_TRUE(dlg.SystemMenu()->isVisible());
    // Closes the popup the event opened so it does not outlive the test.
    dlg.SystemMenu()->hide();
}

TEST_F(WindowTest, SystemMenuCloseClosesTheWindow) {
    for (QAction* action : dlg.SystemMenu()->actions()) {
        // Triggers every action carrying SC_CLOSE. Closing this way must not raise any box.
        if (action->data().toUInt() == COrvaneDlg::SC_CLOSE) action->trigger();
    }
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(WindowTest, F1ShowsTheHelpFailureBox) {
    Child("textEdit")->setFocus();
    // F1 is pressed inside a child widget and must still reach the window's help handling. Its
    // failure box is checked for text, caption and icon.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, QStringLiteral("启动帮助失败。"));
    EXPECT_EQ(dialogs.Boxes()[0].caption, QStringLiteral("Orvane"));
    EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(dlg.isVisible());
}

// What an About box looked like while it was up.
struct AboutSeen {
    QString title;
    // Button texts come first, then label texts, each in findChildren order. Two dialogs therefore
    // compare equal only with the same widgets in the same order.
    QStringList texts;
    QWidget* parent = nullptr;
    QSize size;
    // The centre of the frame geometry, compared with the owner's to check that the box opens
    // centred on it.
    QPoint centre;
};

// Takes a snapshot while the modal is up, because the step closes it at once and the widget may be
// gone by the time the test compares.
AboutSeen Inspect(QWidget* modal) {
    AboutSeen seen;
    seen.title = modal->windowTitle();
    seen.parent = modal->parentWidget();
    seen.size = modal->size();
    seen.centre = modal->frameGeometry().center();
    for (auto* button : modal->findChildren<QAbstractButton*>()) seen.texts << button->text();
    for (auto* label : modal->findChildren<QLabel*>()) seen.texts << label->text();
    return seen;
}

TEST_F(WindowTest, AboutFromTheButtonAndFromTheMenuIsTheSameDialog) {
    AboutSeen fromButton;
    AboutSeen fromMenu;
    // mouseClick returns only after the About box's own loop ends, so the box is closed from the
    // watcher's timer. If no box ever appeared, the click returns at once and ranButton stays
    // false.
    auto ranButton = WhenModalAppears([&](QWidget* modal) {
        EXPECT_NE(qobject_cast<CAboutDlg*>(modal), nullptr);
        fromButton = Inspect(modal);
        modal->close();
    });
    QTest::mouseClick(Child("aboutButton"), Qt::LeftButton);
    ASSERT_TRUE(*ranButton);

    auto ranMenu = WhenModalAppears([&](QWidget* modal) {
        EXPECT_NE(qobject_cast<CAboutDlg*>(modal), nullptr);
        fromMenu = Inspect(modal);
        // The second box is dismissed with Escape instead of close(), so both ways of dismissing
        // are exercised.
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    // The last system-menu action is the About item whose place SystemMenuEndsWithTheAboutItem
    // checks.
    dlg.SystemMenu()->actions().back()->trigger();
    ASSERT_TRUE(*ranMenu);

    EXPECT_EQ(fromButton.title, QStringLiteral("关于 Orvane"));
    EXPECT_EQ(fromButton.parent, &dlg);
    EXPECT_EQ(fromButton.title, fromMenu.title);
    EXPECT_EQ(fromButton.texts, fromMenu.texts);
    EXPECT_EQ(fromButton.parent, fromMenu.parent);
    EXPECT_EQ(fromButton.size, fromMenu.size);
    // The two centres must be within one pixel, Manhattan distance, to allow for integer halving
    // of odd sizes.
    EXPECT_LE((fromButton.centre - dlg.frameGeometry().center()).manhattanLength(), 1);
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(WindowTest, SystemCommandsAreMatchedOnTheirHighBits) {
    // The low four bits of a system command are the system's own.
    auto ran = WhenModalAppears([](QWidget* modal) {
        EXPECT_NE(qobject_cast<CAboutDlg*>(modal), nullptr);
        modal->close();
    });
    // 0x0013 with its low four bits masked is 0x0010, the About id 16, so this opens the About
    // box. The flag is checked without an ASSERT so the close below still runs.
    dlg.OnSysCommand(0x0013);
    EXPECT_TRUE(*ran);
    // SC_CLOSE with 0x2 in its low bits must still be taken as close.
    dlg.OnSysCommand(COrvaneDlg::SC_CLOSE | 0x2);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(WindowTest, OpensCentredOnTheWorkArea) {
    const QRect work = dlg.screen()->availableGeometry();
    // availableGeometry leaves out task bars and docks, so the window is centred on the usable
    // part of the screen, within one pixel.
    EXPECT_LE((dlg.frameGeometry().center() - work.center()).manhattanLength(), 1);
}

}  // namespace

namespace {

// Needs no window. It checks that a wait cursor override lasts for the guard's scope and that
// guards nest.
TEST(BusyCursor, ShowsForItsScopeAndNests) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        orvane::ui::BusyCursor outer;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        { orvane::ui::BusyCursor inner; }
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
    }
    // Once the last guard ends, no override is left, so the stack is back to where it started.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
