#include "ui/file_title.h"

#include <QFileInfo>

namespace orvane::ui {

QString TextFileTitle(const QString& path) { return QFileInfo(path).completeBaseName(); }

std::string SavedFileTitle(const QString& fileTitle, const QString& text) {
    // Characters of a typed text that title a compressed file.
    constexpr qsizetype kTitleCharacters = 30;
    if (!fileTitle.isEmpty()) return fileTitle.toStdString();
    return text.simplified().left(kTitleCharacters).trimmed().toStdString();
}

}  // namespace orvane::ui
