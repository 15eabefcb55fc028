// UTF-8 in and out for the Mandarin reader. Bad bytes read as U+FFFD, one
// per byte that starts no valid sequence, so no input can stop the reader.
#pragma once

#include <string>
#include <string_view>

namespace orvane::mandarin {

constexpr char32_t kReplacementCharacter = 0xFFFD;

std::u32string DecodeUtf8(std::string_view text);
// True when `text` is valid UTF-8 (no overlongs, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);
void AppendUtf8(char32_t code_point, std::string& out);
std::string EncodeUtf8(std::u32string_view text);

}  // namespace orvane::mandarin
