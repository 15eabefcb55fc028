// What the window's process does to a text before eSpeak NG sees it: UTF-16
// becomes UTF-8 (eSpeak NG's 16-bit input is broken in 1.51), unpaired
// surrogates become U+FFFD and C0 controls other than tab, CR and LF become
// spaces (eSpeak NG reads 0x01 as a command even in plain text).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::espeak {

// Bytes the cleaned UTF-8 form of `text` takes.
std::size_t CleanedUtf8Length(std::u16string_view text);

// Appends the cleaned UTF-8 form of text[position...] to `out` until at least
// `minBytes` were appended or the text ends; returns the next position. Never
// splits a surrogate pair, so a text can be sent in pieces.
std::size_t AppendCleanedUtf8(std::u16string_view text, std::size_t position, std::size_t minBytes,
                              std::string* out);

std::string CleanedUtf8(std::u16string_view text);

}  // namespace orvane::espeak
