#include "ui/text_area.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace orvane::ui {

namespace {

// Marks a block that goes on with the line of the block before it. Qt keeps
// a block's data with the first part when Enter splits it and with the first
// block when two are joined, just as the mark must go; undo would bring a
// removed break back without it, so these texts are shown without undo.
class ContinuedLine : public QTextBlockUserData {};

bool ContinuesLine(const QTextBlock& block) { return block.userData() != nullptr; }

// What the document keeps per line beyond its text, as measured with Qt 6.4.
constexpr std::uint64_t kBytesPerShownLine = 160;

bool SameStorage(const QString& a, const QString& b) {
    return a.size() == b.size() && a.constData() == b.constData();
}

// The characters at which the document starts a new block.
bool BreaksLine(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
           c == QChar(0xFDD1);
}

struct ShownLines {
    qsizetype count = 1;
    std::vector<qsizetype> ownBreaks;  // where a line is cut, before that unit
};

ShownLines PlanLines(const QString& text) {
    ShownLines lines;
    const QChar* units = text.constData();
    const qsizetype size = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (BreaksLine(units[i])) {
            // CR LF is one break.
            if (!(units[i] == u'\r' && i + 1 < size && units[i + 1] == u'\n')) ++lines.count;
            run = 0;
            continue;
        }
        // Never between the two halves of a surrogate pair.
        const bool pair =
            units[i].isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate();
        if (run + (pair ? 2 : 1) > TextArea::kLongestShownLine && !units[i].isLowSurrogate()) {
            lines.ownBreaks.push_back(i);
            ++lines.count;
            run = 0;
        }
        ++run;
    }
    return lines;
}

}  // namespace

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_edited = true; });
}

std::uint64_t TextArea::MemoryToShow(const QString& text) {
    const auto units = static_cast<std::uint64_t>(text.size());
    const auto lines = static_cast<std::uint64_t>(PlanLines(text).count);
    return units * sizeof(QChar) + lines * kBytesPerShownLine;
}

void TextArea::SetText(const QString& text) {
    // Showing the very text already shown would only rebuild the layout.
    if (!m_edited && SameStorage(text, m_shown)) return;
    const ShownLines lines = PlanLines(text);
    // Let go of the text shown before while the document copies this one.
    m_shown = text;
    m_ownBreaks = !lines.ownBreaks.empty();
    document()->setUndoRedoEnabled(false);
    if (m_ownBreaks) {
        ShowWithBreaksAt(text, lines.ownBreaks);
    } else {
        setPlainText(text);
    }
    document()->setUndoRedoEnabled(!m_ownBreaks);
    m_edited = false;
}

void TextArea::ShowWithBreaksAt(const QString& text, const std::vector<qsizetype>& breaks) {
    setPlainText(QString());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    qsizetype from = 0;
    for (qsizetype at : breaks) {
        cursor.insertText(text.mid(from, at - from));
        cursor.insertBlock();
        cursor.block().setUserData(new ContinuedLine);
        from = at;
    }
    cursor.insertText(text.mid(from));
    cursor.endEditBlock();
    moveCursor(QTextCursor::Start);
}

void TextArea::keyPressEvent(QKeyEvent* event) {
    // Qt's Shift+Enter breaks the line inside the paragraph (U+2028), which
    // would reach the text as one unit; every typed line break is CR LF.
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent plainEnter(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                             event->text(), event->isAutoRepeat(),
                             static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&plainEnter);
        event->setAccepted(plainEnter.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QString TextArea::Text() const {
    if (!m_edited) return m_shown;
    if (m_ownBreaks) return TextBetween(0, document()->characterCount() - 1);
    QString text = document()->toRawText();
    // The text area's line break is CR LF, two units of the text, as the
    // preview length counts them.
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return text;
}

QString TextArea::TextBetween(int from, int to) const {
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from && !ContinuesLine(block)) {
            text += QStringLiteral("\r\n");
        }
        const int start = std::max(from, block.position());
        const int end = std::min(to, block.position() + block.length() - 1);
        text += block.text().mid(start - block.position(), end - start);
    }
    return text;
}

QMimeData* TextArea::createMimeDataFromSelection() const {
    if (!m_ownBreaks) return QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(TextBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

}  // namespace orvane::ui
