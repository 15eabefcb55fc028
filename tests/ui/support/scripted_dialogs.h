// Message boxes and file dialogs answered by the test. Every box is recorded
// with its text, caption, icon and owner, in order; file dialogs take their
// answers from queues set in advance (no answer queued: a cancel, counted).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/dialog_facade.h"

namespace orvane::ui::testing {

struct RecordedBox {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::Warning;
    QPointer<QWidget> owner;
};

enum class FileDialogKind { Save, Open };

struct RecordedFileDialog {
    FileDialogKind kind = FileDialogKind::Open;
    FileDialogOptions options;
    QPointer<QWidget> owner;
};

class ScriptedDialogs : public IDialogs {
  public:
    MessageAnswer MessageBox(QWidget* owner, const QString& text, const QString& caption,
                             MessageIcon icon) override;
    // Recorded as a box with the question icon.
    MessageAnswer AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
    // Reports the filter queued with the answer; the first (default) one
    // when none was.
    std::optional<QString> GetSaveFileName(QWidget* owner, const FileDialogOptions& options,
                                           QString* chosenFilter) override;
    std::optional<QString> GetOpenFileName(QWidget* owner,
                                           const FileDialogOptions& options) override;

    // Answers for the next dialogs of each kind, in order; nullopt = cancel.
    void QueueSaveFileAnswer(std::optional<QString> answer, QString chosenFilter = {});
    void QueueOpenFileAnswer(std::optional<QString> answer);

    // Answers for the next questions, in order; none queued: No.
    void QueueQuestionAnswer(MessageAnswer answer);

    // Runs while each box is up, before it is answered.
    void SetBoxObserver(std::function<void(const RecordedBox&)> observer);

    const std::vector<RecordedBox>& Boxes() const { return m_boxes; }
    std::vector<QString> BoxTexts() const;
    const std::vector<RecordedFileDialog>& FileDialogs() const { return m_fileDialogs; }
    // File dialogs that found no answer queued.
    int UnansweredFileDialogs() const { return m_unanswered; }
    void ClearRecords();

  private:
    std::optional<QString> Answer(std::deque<std::optional<QString>>& queue);

    std::vector<RecordedBox> m_boxes;
    std::vector<RecordedFileDialog> m_fileDialogs;
    std::deque<std::optional<QString>> m_saveAnswers;
    std::deque<QString> m_saveFilters;
    std::deque<std::optional<QString>> m_openAnswers;
    std::deque<MessageAnswer> m_questionAnswers;
    std::function<void(const RecordedBox&)> m_observer;
    int m_unanswered = 0;
};

}  // namespace orvane::ui::testing
