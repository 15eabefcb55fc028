// The user's interface language as a Windows-style language id, read from the
// locale environment (LC_ALL, then LC_MESSAGES, then LANG).
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

using LANGID = std::uint16_t;

constexpr LANGID kLangEnglishUS = 0x0409;
constexpr LANGID kLangChineseSimplified = 0x0804;

// "zh_CN.UTF-8" -> 0x0804, "en_US" -> 0x0409, "de" -> 0x0407. Empty, "C",
// "POSIX" and languages without an id here give 0x0409.
LANGID LangIdFromLocaleName(std::string_view locale);

LANGID GetUserDefaultUILanguage();

}  // namespace orvane
