/*
 * Implements IDialogs without real windows. Every box and file dialog is appended to a record, and
 * answers come from FIFO queues the test fills in advance. Message boxes always return Ok, and
 * questions pop m_questionAnswers or fall back to No. File dialogs pop their own queue through
 * Answer, which counts an empty queue in m_unanswered.
 */
#include "tests/ui/support/scripted_dialogs.h"

namespace orvane::ui::testing {

MessageAnswer ScriptedDialogs::MessageBox(QWidget* owner, const QString& text,
                                          const QString& caption, MessageIcon icon) {
    m_boxes.push_back(RecordedBox{text, caption, icon, owner});
    // The observer gets a reference into m_boxes taken after the push, so the box is already
    // recorded. The reference stays valid only until the next push reallocates the vector.
    if (m_observer) m_observer(m_boxes.back());
    return MessageAnswer::Ok;
}

MessageAnswer ScriptedDialogs::AskYesNo(QWidget* owner, const QString& text,
                                        const QString& caption) {
    m_boxes.push_back(RecordedBox{text, caption, MessageIcon::Question, owner});
    if (m_observer) m_observer(m_boxes.back());
    if (m_questionAnswers.empty()) return MessageAnswer::No;
    const MessageAnswer answer = m_questionAnswers.front();
    m_questionAnswers.pop_front();
    return answer;
}

void ScriptedDialogs::QueueQuestionAnswer(MessageAnswer answer) {
    m_questionAnswers.push_back(answer);
}

std::optional<QString> ScriptedDialogs::GetSaveFileName(QWidget* owner,
                                                        const FileDialogOptions& options,
                                                        QString* chosenFilter) {
    m_fileDialogs.push_back(RecordedFileDialog{FileDialogKind::Save, options, owner});
    QString filter;
    // QueueSaveFileAnswer pushes answers and filters in pairs, so popping one of each keeps them
    // aligned. An empty queued filter falls back to options.nameFilter.
    if (!m_saveFilters.empty()) {
        filter = std::move(m_saveFilters.front());
        m_saveFilters.pop_front();
    }
    if (chosenFilter != nullptr) *chosenFilter = filter.isEmpty() ? options.nameFilter : filter;
    return Answer(m_saveAnswers);
}

std::optional<QString> ScriptedDialogs::GetOpenFileName(QWidget* owner,
                                                        const FileDialogOptions& options) {
    m_fileDialogs.push_back(RecordedFileDialog{FileDialogKind::Open, options, owner});
    return Answer(m_openAnswers);
}

void ScriptedDialogs::QueueSaveFileAnswer(std::optional<QString> answer, QString chosenFilter) {
    m_saveAnswers.push_back(std::move(answer));
    m_saveFilters.push_back(std::move(chosenFilter));
}

void ScriptedDialogs::QueueOpenFileAnswer(std::optional<QString> answer) {
    m_openAnswers.push_back(std::move(answer));
}

void ScriptedDialogs::SetBoxObserver(std::function<void(const RecordedBox&)> observer) {
    m_observer = std::move(observer);
}

std::vector<QString> ScriptedDialogs::BoxTexts() const {
    std::vector<QString> texts;
    for (const RecordedBox& box : m_boxes) texts.push_back(box.text);
    return texts;
}

// The queued answers are kept, so a test can clear what it has seen between steps without queueing
// its answers again.
void ScriptedDialogs::ClearRecords() {
    m_boxes.clear();
    m_fileDialogs.clear();
    m_unanswered = 0;
}

// Both file dialogs use this. An empty queue returns nullopt, the same value as a queued cancel,
// so only m_unanswered tells the two cases apart.
std::optional<QString> ScriptedDialogs::Answer(std::deque<std::optional<QString>>& queue) {
    if (queue.empty()) {
        ++m_unanswered;
        return std::nullopt;
    }
    std::optional<QString> answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

}  // namespace orvane::ui::testing
