// Where the About box's home-page button leads: a web address set when the
// program was built, or else the program's README page, installed with it.
#pragma once

#include <QString>
#include <QUrl>

namespace orvane::ui {

// configured empty: the README page at its installed place relative to the
// folder that holds the program, as a file URL.
QUrl HomePageUrl(const QString& configured, const QString& programDir);

// This build's home page for the running program.
QUrl HomePageUrl();

}  // namespace orvane::ui
