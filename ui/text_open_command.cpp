#include "ui/text_open_command.h"

#include <QFile>
#include <QFileInfo>
#include <new>
#include <string>

#include "ui/dialog_facade.h"
#include "ui/text_decoder.h"
#include "ui/text_loading.h"
#include "ui/utf16_text.h"

namespace orvane::ui {

FileDialogOptions TextFileDialogOptions() {
    FileDialogOptions options;
    options.defaultSuffix = QStringLiteral("txt");
    options.nameFilter = QStringLiteral("文本文档 (*.txt)");
    options.fileMustExist = true;
    return options;
}

bool OpenTextFile(IDialogs& dialogs, QWidget* owner, QString& text) {
    const std::optional<QString> chosen = dialogs.GetOpenFileName(owner, TextFileDialogOptions());
    if (!chosen) return false;
    const QString path = QFileInfo(*chosen).absoluteFilePath();

    std::u16string loaded;
    TextLoadResult result =
        LoadTextFile(QFile::encodeName(path).toStdString(), LocaleCharset(), loaded);
    if (result.outcome == TextLoadOutcome::kLoaded) {
        try {
            QString converted = ToQString(loaded);
            text.swap(converted);
            return true;
        } catch (const std::bad_alloc&) {
            result.outcome = TextLoadOutcome::kOutOfMemory;
        }
    }
    if (result.outcome == TextLoadOutcome::kOutOfMemory) {
        loaded = std::u16string();  // give the memory back before the box needs some
        dialogs.FrameworkMessageBox(owner, ToQString(kOutOfMemoryMessage));
        return false;
    }
    dialogs.FrameworkMessageBox(owner,
                                ToQString(FileErrorMessage(result.cause, path.toStdU16String())),
                                MessageIcon::Critical);
    return false;
}

}  // namespace orvane::ui
