/*
 * Returns the configured build-time URL when it is not empty, otherwise a file URL to the home
 * page file under the program's folder.
 */
#include "ui/home_page.h"

#include <QCoreApplication>
#include <QDir>

namespace orvane::ui {

QUrl HomePageUrl(const QString& configured, const QString& programDir) {
    if (!configured.isEmpty()) return QUrl(configured);
    const QString page = QDir(programDir).filePath(QStringLiteral(ORVANE_HOME_PAGE_FILE));
    // cleanPath removes "." and ".." parts of the joined path before it becomes a URL.
    return QUrl::fromLocalFile(QDir::cleanPath(page));
}

QUrl HomePageUrl() {
    return HomePageUrl(QStringLiteral(ORVANE_HOME_PAGE_URL),
                       QCoreApplication::applicationDirPath());
}

}  // namespace orvane::ui
