#include "ui/text_area.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>

namespace orvane::ui {

namespace {

bool SameStorage(const QString& a, const QString& b) {
    return a.size() == b.size() && a.constData() == b.constData();
}

}  // namespace

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChange, this, [this] { m_edited = true; });
}

void TextArea::SetText(const QString& text) {
    // Showing the very text already shown would only rebuild the layout.
    if (!m_edited && SameStorage(text, m_shown)) return;
    setPlainText(text);
    m_shown = text;
    m_edited = false;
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
    QString text = document()->toRawText();
    // The text area's line break is CR LF, two units of the text, as the
    // preview length counts them.
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return text;
}

}  // namespace orvane::ui
