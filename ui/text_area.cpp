#include "ui/text_area.h"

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

QString TextArea::Text() const {
    if (!m_edited) return m_shown;
    QString text = document()->toRawText();
    // The text area's line break is CR LF, two units of the text, as the
    // preview length counts them.
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return text;
}

}  // namespace orvane::ui
