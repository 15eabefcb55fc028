// The About box: its template, its texts, the home-page button and F1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <vector>

#include "tests/ui/scripted_speech.h"
#include "tests/ui/support/scripted_dialogs.h"
#include "ui/about_dlg.h"
#include "ui/home_page.h"
#include "ui/orvane_dlg.h"

namespace {

using orvane::ui::MessageIcon;
using orvane::ui::testing::ScriptedDialogs;

// Horizontal base unit is the mean width of one letter, rounded to nearest: the 52 letters span
// two widths per 26, so e.g. an advance of 364 gives 364 / 26 = 14, and (14 + 1) / 2 = 7 by
// integer division. The vertical unit is the font's full height.
QSize MeasuredBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((letters / 26 + 1) / 2, metrics.height());
}

// Dialog units are quarters of the horizontal base and eighths of the vertical: with base 7 x 16,
// the point (57, 13) becomes x = 57 * 7 / 4 = 99.75, rounded to 100, and y = 13 * 16 / 8 = 26.
QPoint ToPixels(QPoint units, QSize base) {
    return QPoint(qRound(units.x() * base.width() / 4.0), qRound(units.y() * base.height() / 8.0));
}

class AboutTest : public ::testing::Test {
  protected:
    // Each test starts with the box shown and active, so that key clicks sent to the focus widget
    // reach its controls.
    void SetUp() override {
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    }

    // A missing child records a non-fatal failure naming it and still returns null.
    template <typename T = QWidget>
    T* Child(const char* name) {
        T* child = about.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Members are built in this order and destroyed in reverse, so speech, dialogs, the url list
    // and owner all outlive the About box built last.
    orvane::ui::testing::ScriptedSpeech speech;
    ScriptedDialogs dialogs;
    std::vector<QUrl> opened;
    COrvaneDlg owner{dialogs};
    CAboutDlg about{dialogs,
                    [this](const QUrl& url) {
                        opened.push_back(url);
                        return true;
                    },
                    &owner};
};

// Each control is found by object name; its controlId, its position converted from dialog units
// with the font's measured base, and any expected text are compared.
TEST_F(AboutTest, TemplateTextsAndPlaces) {
    struct Expected {
        const char* name;
        int id;
        QString text;
        QPoint topLeft;  // dialog units
    };
    const Expected controls[] = {
        {"iconLabel", -1, QString(), {25, 14}},
        {"versionLabel", -1, QStringLiteral("Orvane，1.0 版"), {57, 13}},
        {"copyrightLabel", -1, QString(), {57, 25}},
        {"okButton", 1, QStringLiteral("确定"), {96, 54}},
        {"homePageButton", 1016, QStringLiteral("View My Qzone"), {7, 54}},
        {"makerLabel", -1, QString(), {57, 37}},
        {"aboutFrame", -1, QString(), {7, 3}},
    };
    const QSize base = MeasuredBaseUnits(about.font());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于 Orvane"));
    // The box is 153 by 75 dialog units and may not be resized, as the equal minimum and maximum
    // show.
    EXPECT_EQ(about.size(),
              QSize(qRound(153 * base.width() / 4.0), qRound(75 * base.height() / 8.0)));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    for (const Expected& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Child(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->property("controlId").toInt(), c.id);
        EXPECT_EQ(widget->pos(), ToPixels(c.topLeft, base));
        if (c.text.isEmpty()) continue;
        // Only buttons and labels have their text compared; the frame is neither.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), c.text);
        }
    }
    EXPECT_FALSE(Child<QLabel>("copyrightLabel")->text().isEmpty());
    EXPECT_FALSE(Child<QLabel>("makerLabel")->text().isEmpty());
    const QPixmap icon = Child<QLabel>("iconLabel")->pixmap();
    EXPECT_EQ(icon.size(), QSize(32, 32));
}

TEST_F(AboutTest, OkIsTheDefaultAndHasTheFocus) {
    // Ok is the default button, holds the focus on show, and Tab leads from it to the home-page
    // button.
    EXPECT_TRUE(Child<QPushButton>("okButton")->isDefault());
    EXPECT_EQ(QApplication::focusWidget(), Child("okButton"));
    EXPECT_EQ(Child("okButton")->nextInFocusChain(), Child("homePageButton"));
}

TEST_F(AboutTest, HomePageOpensTheAddressAndTheBoxStaysOpen) {
    // One click calls the opener exactly once, with the same address HomePageUrl() gives.
    QTest::mouseClick(Child("homePageButton"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], orvane::ui::HomePageUrl());
    EXPECT_TRUE(opened[0].isValid());
    EXPECT_TRUE(about.isVisible());
}

TEST(HomePage, AWebAddressSetAtBuildTimeWinsOverTheInstalledPage) {
    // A non-empty web address is returned as given, whatever the program folder.
    const QUrl url = orvane::ui::HomePageUrl(QStringLiteral("https://example.org/orvane/"),
                                             QStringLiteral("/usr/bin"));
    EXPECT_EQ(url, QUrl(QStringLiteral("https://example.org/orvane/")));
}

// Its installed place is checked by the install test.
TEST(HomePage, TheBuiltProgramFindsItsReadmePage) {
    // With no web address, the page is a local file found from the build's program folder; it must
    // exist and open as UTF-8 HTML.
    const QUrl url = orvane::ui::HomePageUrl(QString(), QStringLiteral(ORVANE_PROGRAM_DIR));
    ASSERT_TRUE(url.isLocalFile());
    QFile page(url.toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << url.toLocalFile().toStdString();
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>Orvane</h1>")));
}

TEST_F(AboutTest, EnterOnTheHomePageButtonOpensItToo) {
    // Enter activates the focused button rather than the default Ok.
    Child("homePageButton")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(about.isVisible());
}

// After each close the box is shown again and awaited until active, so the next key reaches its
// focus widget.
TEST_F(AboutTest, OkEnterEscapeAndCloseBoxCloseIt) {
    QTest::mouseClick(Child("okButton"), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());

    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());

    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());

    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    EXPECT_TRUE(about.close());
    EXPECT_FALSE(about.isVisible());
    // None of the four ways opened the address or showed a message.
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(AboutTest, F1ShowsTheHelpFailureBoxOwnedByTheBox) {
    // F1 has no help to start, so a warning owned by the About box is shown, and the box itself
    // stays open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, QStringLiteral("启动帮助失败。"));
    EXPECT_EQ(dialogs.Boxes()[0].caption, QStringLiteral("Orvane"));
    EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(dialogs.Boxes()[0].owner, &about);
    EXPECT_TRUE(about.isVisible());
}

}  // namespace
