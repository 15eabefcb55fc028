// The exchange between the edit fields and their members, both directions.
#include "ui/data_exchange.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <climits>
#include <optional>

#include "tests/ui/exposed_dlg.h"
#include "tests/ui/scripted_speech.h"
#include "tests/ui/support/scripted_dialogs.h"

namespace {

using orvane::ui::MessageIcon;
using orvane::ui::ScanInteger;
using orvane::ui::testing::ExposedDlg;
using orvane::ui::testing::ScriptedDialogs;

// The exact text every rejected preview-length box must carry, compared character for character
// with what the program shows.
const QString kIntegerMessage = QStringLiteral("请输入一个整数。");

// One ScanInteger input: name labels a failed expectation, and expected is nullopt when no integer
// may be read from text.
struct ScanCase {
    const char* name;
    QString text;
    std::optional<int> expected;
};

QString Repeat(QChar c, int n) { return QString(n, c); }

// Pins down the scan. Leading ASCII blanks are skipped, and one sign may follow them directly.
// Only ASCII digits count, and reading stops at the first other character. Overflow saturates at
// INT_MAX or INT_MIN, and only the first 63 characters are looked at. With 61 blanks and "123",
// those 63 characters hold the blanks and "12", giving 12. With 63 blanks, the 5 is the 64th
// character, so nothing is read.
TEST(ScanInteger, ReadsTheFormattedScanOfTheFirst63Characters) {
    const ScanCase cases[] = {
        {"only letters", QStringLiteral("abc"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"minus five", QStringLiteral("-5"), -5},
        {"plus seven", QStringLiteral("+7"), 7},
        {"blank, 12, letters", QStringLiteral(" 12abc"), 12},
        {"tabs and line breaks are blanks", QStringLiteral("\t\r\n 3"), 3},
        {"letter then digit", QStringLiteral("a2"), std::nullopt},
        {"digit then letter", QStringLiteral("2a"), 2},
        {"sign alone", QStringLiteral("-"), std::nullopt},
        {"blank after sign", QStringLiteral("- 5"), std::nullopt},
        {"full-width digits", QStringLiteral("１２"), std::nullopt},
        {"full-width after ASCII", QStringLiteral("1２"), 1},
        {"Arabic-Indic digit", QStringLiteral("\u0663"), std::nullopt},
        {"leading zeros", QStringLiteral("0007"), 7},
        {"minus zero", QStringLiteral("-0"), 0},
        {"12 then 70 letters", QStringLiteral("12") + Repeat(u'x', 70), 12},
        {"digits cut at 63", Repeat(u' ', 61) + QStringLiteral("123"), 12},
        {"digit at 64 is not read", Repeat(u' ', 63) + QStringLiteral("5"), std::nullopt},
        {"largest int", QStringLiteral("2147483647"), INT_MAX},
        {"smallest int", QStringLiteral("-2147483648"), INT_MIN},
        {"one past the largest", QStringLiteral("2147483648"), INT_MAX},
        {"overflow", QStringLiteral("99999999999999999999"), INT_MAX},
        {"negative overflow", QStringLiteral("-99999999999999999999"), INT_MIN},
        {"63 digits", Repeat(u'9', 63), INT_MAX},
    };
    // EXPECT rather than ASSERT lets every case run and report, each failure tagged with its name.
    for (const ScanCase& c : cases) {
        EXPECT_EQ(ScanInteger(c.text), c.expected) << c.name;
    }
}

// Members are built in declaration order, so the scripted speech and dialogs exist before dlg
// takes dialogs and are destroyed after it.
class DataExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dlg.show();
        // The focus and selection checks below need an active window; if it never activates, the
        // test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        previewChars = dlg.findChild<QLineEdit*>("previewCharsEdit");
        text = dlg.findChild<QPlainTextEdit*>("textEdit");
    }

    orvane::ui::testing::ScriptedSpeech speech;
    ScriptedDialogs dialogs;
    ExposedDlg dlg{dialogs};
    QLineEdit* previewChars = nullptr;
    QPlainTextEdit* text = nullptr;
};

// Showing the window already loads the members into the fields: a preview length of 20, an empty
// text and no box.
TEST_F(DataExchangeTest, OpeningShowsTheMembers) {
    EXPECT_EQ(previewChars->text(), QStringLiteral("20"));
    EXPECT_EQ(text->toPlainText(), QString());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// Each typed text is taken through the scan, then the field is spoiled and refilled from the
// member, so the shown text comes from the number. "+0008" is taken as 8 and shown as "8", and
// "99999999999" saturates to INT_MAX and comes back as "2147483647".
TEST_F(DataExchangeTest, AcceptedFieldsAreTakenAndShownBackPlain) {
    struct Case {
        QString typed;
        int taken;
        QString shownBack;
    };
    const Case cases[] = {
        {QStringLiteral("-5"), -5, QStringLiteral("-5")},
        {QStringLiteral(" 12abc"), 12, QStringLiteral("12")},
        {QStringLiteral("30"), 30, QStringLiteral("30")},
        {QStringLiteral("+0008"), 8, QStringLiteral("8")},
        {QStringLiteral("99999999999"), INT_MAX, QStringLiteral("2147483647")},
        {QStringLiteral("12") + Repeat(u'x', 70), 12, QStringLiteral("12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        previewChars->setText(c.typed);
        ASSERT_TRUE(dlg.UpdateData(true));
        EXPECT_EQ(dlg.m_nPreviewChars, c.taken);
        previewChars->setText(QStringLiteral("garbage"));
        dlg.UpdateData(false);
        EXPECT_EQ(previewChars->text(), c.shownBack);
    }
    EXPECT_TRUE(dialogs.Boxes().empty());
}

// Each input here is one ScanInteger refuses. The member is preset to 7 and focus is moved to the
// preview button first. This lets the test see that a failed take leaves the member alone and puts
// focus back on the edit with its whole text selected.
TEST_F(DataExchangeTest, RejectedFieldShowsTheMessageAndSelectsItsWholeText) {
    const QString rejected[] = {QStringLiteral("abc"), QString(), QStringLiteral("１２"),
                                QStringLiteral("a2"), Repeat(u' ', 63) + QStringLiteral("5")};
    for (const QString& typed : rejected) {
        SCOPED_TRACE(typed.toStdString());
        // Cleared per input so that Boxes() holds only this input's box and the count of one means
        // something.
        dialogs.ClearRecords();
        dlg.m_nPreviewChars = 7;
        previewChars->setText(typed);
        dlg.findChild<QWidget*>("previewButton")->setFocus();

        EXPECT_FALSE(dlg.UpdateData(true));

        ASSERT_EQ(dialogs.Boxes().size(), 1u);
        EXPECT_EQ(dialogs.Boxes()[0].text, kIntegerMessage);
        EXPECT_EQ(dialogs.Boxes()[0].caption, QStringLiteral("Orvane"));
        EXPECT_EQ(dialogs.Boxes()[0].icon, MessageIcon::Warning);
        EXPECT_EQ(dialogs.Boxes()[0].owner, &dlg);
        EXPECT_EQ(dlg.m_nPreviewChars, 7);
        EXPECT_EQ(QApplication::focusWidget(), previewChars);
        EXPECT_EQ(previewChars->selectedText(), typed);
        EXPECT_EQ(previewChars->text(), typed);
    }
}

// The take direction exchanges the text before the preview length, so a failing length still
// leaves the new text in m_strText.
TEST_F(DataExchangeTest, TextIsTakenBeforeThePreviewLengthFails) {
    text->setPlainText(QStringLiteral("hello"));
    previewChars->setText(QStringLiteral("x"));
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_strText, QStringLiteral("hello"));
}

// A load then a take with no edits in between must return the string exactly as loaded. The line
// separator inside the third line does not start a block of its own, and the trailing LF leaves an
// empty fourth block.
TEST_F(DataExchangeTest, UneditedTextComesBackExactlyAsGiven) {
    // Line endings of a loaded file and characters a rich text document
    // would rewrite (no-break space, line separator) stay as they were.
    const QString loaded = QStringLiteral("one\r\ntwo\u00A0three\rfour\u2028five\n");
    dlg.m_strText = loaded;
    dlg.UpdateData(false);
    EXPECT_EQ(text->blockCount(), 4);  // CR LF, CR and LF each end a line
    // Cleared so that a passing check proves the take refilled the member from the field.
    dlg.m_strText.clear();
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_strText, loaded);
}

// Once the user has typed, the take rebuilds the text with a CR LF between lines. The Return typed
// after "cd" becomes CR LF, while the no-break space stays.
TEST_F(DataExchangeTest, EditedTextIsTakenWithCrLfBreaksAndKeepsOtherCharacters) {
    dlg.m_strText = QStringLiteral("a\u00A0b\r\nc");
    dlg.UpdateData(false);
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral("d"));
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, QStringLiteral("e"));
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_strText, QStringLiteral("a\u00A0b\r\ncd\r\ne"));
}

// A load discards whatever was typed since the last one, and the take afterwards returns the
// loaded string unchanged.
TEST_F(DataExchangeTest, LoadDirectionReplacesWhatTheUserTyped) {
    dlg.m_strText = QStringLiteral("kept");
    dlg.UpdateData(false);
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("typed "));
    dlg.UpdateData(false);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("kept"));
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_strText, QStringLiteral("kept"));
}

// The text ends in LF, so the field holds one block more than there are LFs. The size check comes
// first so a length mismatch shows as two plain numbers.
TEST_F(DataExchangeTest, LargeTextRoundTrips) {
    QString big;
    const QString line =
        QStringLiteral("这是一行用来测试的中文文本，with some English words too.\n");
    while (big.size() < 10'000'000) big += line;  // 20 MB of UTF-16
    dlg.m_strText = big;
    dlg.UpdateData(false);
    EXPECT_EQ(text->blockCount(), big.count(QLatin1Char('\n')) + 1);
    dlg.m_strText.clear();
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.m_strText.size(), big.size());
    EXPECT_EQ(dlg.m_strText, big);
}

}  // namespace
