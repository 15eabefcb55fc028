// The multi-line text area: no word wrap, both scroll bars, Enter and
// Shift+Enter insert a line break, Tab moves on. It hands back exactly the text it was given as
// long as the user has not edited it, without copying a large text again.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <cstdint>
#include <vector>

namespace orvane::ui {

class TextArea : public QPlainTextEdit {
    Q_OBJECT

  public:
    // The text area lays out and paints a whole line at a time, so a line
    // longer than this is shown as several, each this long but the last.
    // Those breaks are the text area's own: they never reach the text.
    static constexpr qsizetype kLongestShownLine = 4096;

    explicit TextArea(QWidget* parent = nullptr);

    // About how much memory showing `text` takes beyond the text itself.
    static std::uint64_t MemoryToShow(const QString& text);

    void SetText(const QString& text);
    // Once edited, every line break comes back as CR LF.
    QString Text() const;

  protected:
    // A copy or drag holds the text without the text area's own breaks.
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ShowWithBreaksAt(const QString& text, const std::vector<qsizetype>& breaks);
    // The text between two document positions, the text area's own breaks
    // left out and the others as CR LF.
    QString TextBetween(int from, int to) const;

    QString m_shown;           // the text last given
    bool m_edited = false;     // the document changed since
    bool m_ownBreaks = false;  // some lines are shown in pieces
};

}  // namespace orvane::ui
