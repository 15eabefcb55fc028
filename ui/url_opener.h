// Handing a web address to the desktop's default handler. Tests put their
// own opener in its place so that no browser starts.
#pragma once

#include <QUrl>
#include <functional>

namespace orvane::ui {

using UrlOpener = std::function<bool(const QUrl&)>;

UrlOpener DesktopUrlOpener();

}  // namespace orvane::ui
