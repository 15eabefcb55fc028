// Digits, units and symbols rewritten as the Chinese words that read them,
// ahead of the Mandarin reader.
#pragma once

#include <string>
#include <string_view>

namespace orvane::mandarin {

std::u32string ReadNumbersAndSymbols(std::u32string_view text);

}  // namespace orvane::mandarin
