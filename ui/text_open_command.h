// The window's side of loading a text file: the open dialog, the load in the
// user's charset, and the box that reports a failure.
#pragma once

#include <QString>

#include "ui/text_loading.h"

class QWidget;

namespace orvane::ui {

class IDialogs;
struct FileDialogOptions;

// Open mode, ".txt" added to a bare name, the one text filter, and the file
// must exist.
FileDialogOptions TextFileDialogOptions();

// Asks for a text file and reads it into `text`, with its absolute path into
// `loadedPath`. False when the user cancelled, the file could not be read, or
// the text area could not show it in the memory that is free; a failure has
// been reported in a box by then, and both are left as they were.
bool OpenTextFile(IDialogs& dialogs, QWidget* owner, QString& text, QString& loadedPath,
                  const TextFileAccess& access = {});

}  // namespace orvane::ui
