// Pinyin syllables with tone numbers, as the user writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::mandarin {

// "Zhong4", "lü4", "lu:4", "lv4" -> "zhong4", "lv4", ...: lower case, ü as v,
// tone 1-5 (5 neutral). Nothing when it is no Mandarin syllable.
std::optional<std::string> NormalisePinyinSyllable(std::string_view syllable);

}  // namespace orvane::mandarin
