// The multi-line text area: no word wrap, both scroll bars, Enter and
// Shift+Enter insert a line break, Tab moves on. It hands back exactly the text it was given as
// long as the user has not edited it, without copying a large text again.
#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace orvane::ui {

class TextArea : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TextArea(QWidget* parent = nullptr);

    void SetText(const QString& text);
    // Once edited, every line break comes back as CR LF.
    QString Text() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString m_shown;        // the text last given
    bool m_edited = false;  // the document changed since
};

}  // namespace orvane::ui
