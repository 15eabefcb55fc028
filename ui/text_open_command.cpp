/*
 * Asks the user for a text file, loads it in the locale's charset into a local string, and only
 * then hands the text and its absolute path to the caller, so a failure at any step leaves both
 * untouched. Memory is checked twice against the same gauge in `access`: LoadTextFile refuses text
 * that cannot fit, then the text area's own cost of showing it is weighed here.
 */
#include "ui/text_open_command.h"

#include <QFile>
#include <QFileInfo>
#include <string>

#include "ui/dialog_facade.h"
#include "ui/text_area.h"
#include "ui/text_decoder.h"
#include "ui/utf16_text.h"

namespace orvane::ui {

FileDialogOptions TextFileDialogOptions() {
    FileDialogOptions options;
    options.defaultSuffix = QStringLiteral("txt");
    options.nameFilter = QStringLiteral("文本文档 (*.txt)");
    options.fileMustExist = true;
    return options;
}

bool OpenTextFile(IDialogs& dialogs, QWidget* owner, QString& text, QString& loadedPath,
                  const TextFileAccess& access) {
    const std::optional<QString> chosen = dialogs.GetOpenFileName(owner, TextFileDialogOptions());
    if (!chosen) return false;
    // The absolute form is what is stored in `loadedPath` and named in any error box.
    const QString path = QFileInfo(*chosen).absoluteFilePath();

    QString loaded;
    // QFile::encodeName gives the path in the file system's byte encoding, which LoadTextFile
    // expects.
    TextLoadResult result =
        LoadTextFile(QFile::encodeName(path).toStdString(), LocaleCharset(), loaded, access);
    if (result.outcome == TextLoadOutcome::kLoaded) {
        // The text area takes a copy of its own; a text it cannot show is
        // refused before anything changes.
        if (TextArea::MemoryToShow(loaded) <= access.availableMemory()) {
            text.swap(loaded);
            loadedPath = path;
            return true;
        }
        // A text too large to show falls through to the same out-of-memory box as a load that ran
        // out.
        result.outcome = TextLoadOutcome::kOutOfMemory;
    }
    if (result.outcome == TextLoadOutcome::kOutOfMemory) {
        loaded = QString();  // give the memory back before the box needs some
        dialogs.FrameworkMessageBox(owner, ToQString(kOutOfMemoryMessage));
        return false;
    }
    // Any other outcome is a file error, reported with the absolute path in place of %1.
    dialogs.FrameworkMessageBox(owner,
                                ToQString(FileErrorMessage(result.cause, path.toStdU16String())),
                                MessageIcon::Critical);
    return false;
}

}  // namespace orvane::ui
