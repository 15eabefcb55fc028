// Reading a text as the window's open button does (the same lock, decoder
// and error causes), plus what a console reads besides files: standard input
// and FIFOs, which are waited on like `cat` does, until the interruption.
#pragma once

#include <QString>
#include <string>

#include "ui/text_loading.h"

namespace orvane::say {

enum class InputOutcome { Loaded, FileError, OutOfMemory, Interrupted };

struct InputResult {
    InputOutcome outcome = InputOutcome::Loaded;
    FileErrorCause cause = FileErrorCause::kNone;
};

// `name` is a path or "-" for standard input. Data is refused as an invalid
// file: a 0 byte in the first 64 KiB (the window would drop the rest of its
// block), or a text that is mostly what no text holds (bytes invalid in the
// charset, controls). `wakeFd` readable ends a wait for input.
InputResult ReadInput(const std::string& name, const std::string& charset, int wakeFd,
                      QString* text);

// More than a tenth replacement characters or C0 controls (other than tab,
// line feed, vertical tab, form feed and carriage return).
bool LooksBinary(const QString& text);

}  // namespace orvane::say
