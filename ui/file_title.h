// The title a compressed file carries, the same from the window and from the
// console tool: the loaded text file's name without its folder and last
// extension, or the first characters of a text typed or given directly.
#pragma once

#include <QString>
#include <string>

namespace orvane::ui {

// "红楼梦" for "/home/u/红楼梦.txt".
QString TextFileTitle(const QString& path);

// `fileTitle` when there is one, else the start of `text`; UTF-8.
std::string SavedFileTitle(const QString& fileTitle, const QString& text);

}  // namespace orvane::ui
