/*
 * Supplies the real opener, which passes each URL to QDesktopServices and returns its success.
 */
#include "ui/url_opener.h"

#include <QDesktopServices>

namespace orvane::ui {

UrlOpener DesktopUrlOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

}  // namespace orvane::ui
