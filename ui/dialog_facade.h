// The one way the windows show message boxes and file dialogs, so that tests
// can answer them in advance and every path runs without a person.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace orvane::ui {

// Caption of every box the framework raises: the program's name.
inline constexpr char kAppName[] = "Orvane";

enum class MessageIcon { Warning, Critical, Information, Question };

enum class MessageAnswer { Ok, Yes, No };

struct FileDialogOptions {
    QString defaultSuffix;    // without the dot, e.g. "wav"
    QString initialName;      // file name the dialog starts with, may be empty
    QString nameFilter;       // Qt style, e.g. "音频文件 (*.wav)"; first and default
    QStringList moreFilters;  // offered after it
    bool fileMustExist = false;
    bool confirmOverwrite = false;
};

class IDialogs {
  public:
    virtual ~IDialogs() = default;

    // A modal box with an OK button, owned by owner (may be null).
    virtual MessageAnswer MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                     MessageIcon icon) = 0;
    // A modal question with the standard Yes and No buttons; Yes or No. No is
    // the default button and the Escape answer.
    virtual MessageAnswer AskYesNo(QWidget* owner, const QString& text, const QString& caption) = 0;
    // The chosen full path, or nothing when the user cancelled. A name typed
    // without a suffix gets the chosen filter's (the default suffix when the
    // filter names none). `chosenFilter` (may be null) gets the filter the
    // user left selected.
    virtual std::optional<QString> GetSaveFileName(QWidget* owner, const FileDialogOptions& options,
                                                   QString* chosenFilter) = 0;
    virtual std::optional<QString> GetOpenFileName(QWidget* owner,
                                                   const FileDialogOptions& options) = 0;

    // A box raised through the framework: captioned with the program's name,
    // exclamation icon unless told otherwise.
    MessageAnswer FrameworkMessageBox(QWidget* owner, const QString& text,
                                      MessageIcon icon = MessageIcon::Warning);
};

// The real boxes and file dialogs.
class QtDialogs final : public IDialogs {
  public:
    MessageAnswer MessageBox(QWidget* owner, const QString& text, const QString& caption,
                             MessageIcon icon) override;
    MessageAnswer AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
    std::optional<QString> GetSaveFileName(QWidget* owner, const FileDialogOptions& options,
                                           QString* chosenFilter) override;
    std::optional<QString> GetOpenFileName(QWidget* owner,
                                           const FileDialogOptions& options) override;
};

// The suffix a filter's first pattern names ("mp3" for "MP3 音频 (*.mp3)"),
// or empty.
QString SuffixOfFilter(const QString& filter);

}  // namespace orvane::ui
