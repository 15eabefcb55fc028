// The text area shows a line longer than it lays out at once in pieces; the
// breaks between them are its own and never reach the text.
#include "ui/text_area.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <memory>

namespace orvane::ui {
namespace {

constexpr qsizetype kPiece = TextArea::kLongestShownLine;

// Where two texts first differ, for a readable failure.
::testing::AssertionResult SameText(const QString& actual, const QString& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": \"" << actual.mid(at, 12).toStdString() << "\" against \""
           << expected.mid(at, 12).toStdString() << "\"";
}

class TextAreaTest : public testing::Test {
  protected:
    void SetUp() override {
        area_ = std::make_unique<TextArea>();
        area_->resize(400, 300);
        area_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area_.get()));
    }

    // Puts the caret at `position` of the document and types `keys` there.
    void TypeAt(int position, const QString& keys) {
        QTextCursor cursor = area_->textCursor();
        cursor.setPosition(position);
        area_->setTextCursor(cursor);
        area_->setFocus();
        QTest::keyClicks(area_.get(), keys);
    }

    void PressAt(int position, Qt::Key key) {
        QTextCursor cursor = area_->textCursor();
        cursor.setPosition(position);
        area_->setTextCursor(cursor);
        area_->setFocus();
        QTest::keyClick(area_.get(), key);
    }

    int LongestBlock() const {
        int longest = 0;
        for (QTextBlock b = area_->document()->begin(); b.isValid(); b = b.next())
            longest = std::max(longest, b.length() - 1);
        return longest;
    }

    std::unique_ptr<TextArea> area_;
};

// A long line of letters with a surrogate pair just where its first piece
// would end, so that piece is one unit short.
QString LongLine() {
    QString line(2 * kPiece + 100, QLatin1Char('x'));
    line.replace(kPiece - 1, 2, QStringLiteral("\U0001F600"));
    return line;
}

// The long line between ordinary lines with each kind of line break.
QString LongLineText(const QString& line) {
    return QStringLiteral("first\r\n") + line + QStringLiteral("\nlast\rend");
}

constexpr qsizetype kLineStart = 7;  // after "first\r\n"

TEST_F(TextAreaTest, LongLineIsShownInPiecesAndHandedBackWhole) {
    const QString text = LongLineText(LongLine());
    area_->SetText(text);

    EXPECT_LE(LongestBlock(), kPiece);
    // first, the long line in three pieces, last, end.
    EXPECT_EQ(area_->blockCount(), 6);
    EXPECT_EQ(area_->document()->findBlockByNumber(1).length() - 1, kPiece - 1);
    EXPECT_TRUE(SameText(area_->Text(), text));
}

TEST_F(TextAreaTest, EditsAroundThePiecesKeepTheLineWhole) {
    QString line = LongLine();
    area_->SetText(LongLineText(line));
    // Once edited, every line break comes back as CR LF.
    const auto expected = [&] { return QStringLiteral("first\r\n") + line + "\r\nlast\r\nend"; };
    const int secondPiece = area_->document()->findBlockByNumber(2).position();

    // Typing at the start of a piece puts the letters inside the line.
    TypeAt(secondPiece, QStringLiteral("ab"));
    line.insert(kPiece - 1, QStringLiteral("ab"));
    EXPECT_TRUE(SameText(area_->Text(), expected()));

    // Enter there breaks the line for real.
    PressAt(secondPiece + 1, Qt::Key_Return);
    line.insert(kPiece, QStringLiteral("\r\n"));
    EXPECT_TRUE(SameText(area_->Text(), expected()));

    // Backspace at the start of the next piece joins it to the one before;
    // nothing of the text goes, as that break was never part of it.
    const int thirdPiece = area_->document()->findBlockByNumber(4).position();
    PressAt(thirdPiece, Qt::Key_Backspace);
    EXPECT_TRUE(SameText(area_->Text(), expected()));
    EXPECT_EQ(area_->blockCount(), 6);

    // A selection from inside a piece into the next line, taken out, leaves
    // the rest of that line going on from the piece.
    QTextCursor cursor = area_->textCursor();
    const QTextBlock joined = area_->document()->findBlockByNumber(3);
    cursor.setPosition(joined.position() + 10);
    cursor.setPosition(area_->document()->findBlockByNumber(4).position() + 2,
                       QTextCursor::KeepAnchor);
    area_->setTextCursor(cursor);
    QTest::keyClick(area_.get(), Qt::Key_Delete);
    const qsizetype cut = (kPiece - 1) + 1 + 2 + 10;  // first piece, "a", CR LF, ten more
    line = line.left(cut) + QStringLiteral("st");
    const auto afterCut = [&] { return QStringLiteral("first\r\n") + line + "\r\nend"; };
    EXPECT_TRUE(SameText(area_->Text(), afterCut()));
}

TEST_F(TextAreaTest, CopyAcrossPiecesHoldsNoBreak) {
    const QString text = LongLineText(LongLine());
    area_->SetText(text);
    // Three units either side of the break after the first piece.
    QTextCursor cursor = area_->textCursor();
    const int pieceEnd = area_->document()->findBlockByNumber(2).position() - 1;
    cursor.setPosition(pieceEnd - 3);
    cursor.setPosition(pieceEnd + 4, QTextCursor::KeepAnchor);
    area_->setTextCursor(cursor);
    area_->copy();
    EXPECT_TRUE(
        SameText(QApplication::clipboard()->text(), text.mid(kLineStart + kPiece - 1 - 3, 6)));
}

// A text of one line a million units long: shown, scrolled to its end and
// back, with no block longer than a piece to lay out.
TEST_F(TextAreaTest, MillionUnitLineScrolls) {
    QString text(1'000'000, QChar(0x4E2D));
    text += QStringLiteral("终");
    area_->SetText(text);
    EXPECT_LE(LongestBlock(), kPiece);
    QScrollBar* bar = area_->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QPoint bottom(2, area_->viewport()->height() - 2);
    EXPECT_TRUE(area_->cursorForPosition(bottom).block().text().endsWith(QStringLiteral("终")));
    EXPECT_TRUE(area_->Text() == text);
}

TEST_F(TextAreaTest, ShowingTakesMoreMemoryForMoreLines) {
    const QString oneLine(10'000, QLatin1Char('a'));
    const QString manyLines = QString(10'000, QLatin1Char('\n'));
    EXPECT_GE(TextArea::MemoryToShow(oneLine), 2u * 10'000u);
    EXPECT_GT(TextArea::MemoryToShow(manyLines), 10 * TextArea::MemoryToShow(oneLine));
}

}  // namespace
}  // namespace orvane::ui
