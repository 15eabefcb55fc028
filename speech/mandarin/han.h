// Which code points are Han characters, and how the reader classes the rest.
#pragma once

namespace orvane::mandarin {

constexpr bool IsHan(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x323FF) || c == 0x3007;
}

}  // namespace orvane::mandarin
