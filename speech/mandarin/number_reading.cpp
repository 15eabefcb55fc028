#include "speech/mandarin/number_reading.h"

namespace orvane::mandarin {

// Placeholder until the number reading lands: the text as it is.
std::u32string ReadNumbersAndSymbols(std::u32string_view text) { return std::u32string(text); }

}  // namespace orvane::mandarin
