/*
 * Sorts code points into the classes the reader acts on, and maps Chinese and fullwidth marks to
 * the forms the voice pauses on. ClassOf is the entry point. The other helpers each map a single
 * character and return 0 when they have no mapping; NarrowForm returns the input instead.
 */
#include "speech/mandarin/text_classes.h"

#include <string_view>

#include "speech/mandarin/han.h"

namespace orvane::mandarin {
namespace {

bool In(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

bool IsSkipped(char32_t c) {
    return c < 0x20 || In(c, 0x7F, 0x9F) || c == 0xFFFD || c == 0xFEFF || In(c, 0x200B, 0x200F) ||
           In(c, 0x202A, 0x202E) || In(c, 0x2060, 0x206F) || In(c, 0xFE00, 0xFE0F) ||
           In(c, 0x2190, 0x21FF) || In(c, 0x2300, 0x23FF) || In(c, 0x25A0, 0x27BF) ||
           In(c, 0x2B00, 0x2BFF) || In(c, 0xE000, 0xF8FF) || In(c, 0x1F000, 0x1FAFF) ||
           In(c, 0xE0000, 0xE007F) || In(c, 0xF0000, 0x10FFFF) || In(c, 0xFFF0, 0xFFFF);
}

bool IsPunctuation(char32_t c) {
    if (c < 0x80) {
        // ASCII marks that are not listed, such as '-', '/' or '&', fall through to kWord.
        return std::u32string_view(U"!\"'(),.:;?[]{}<>`~").find(c) != std::u32string_view::npos;
    }
    return In(c, 0xA1, 0xA1) || c == 0xAB || c == 0xB7 || c == 0xBB || c == 0xBF ||
           In(c, 0x2010, 0x2027) || In(c, 0x2030, 0x205E) || In(c, 0x3001, 0x3003) ||
           In(c, 0x3008, 0x3011) || In(c, 0x3014, 0x301F) || c == 0x30FB || In(c, 0xFE10, 0xFE19) ||
           In(c, 0xFE30, 0xFE4F) || In(c, 0xFE50, 0xFE6B) || In(c, 0xFF01, 0xFF0F) ||
           In(c, 0xFF1A, 0xFF20) || In(c, 0xFF3B, 0xFF40) || In(c, 0xFF5B, 0xFF65);
}

}  // namespace

// Order matters: newline, CR and tab lie below 0x20, and U+0085 lies inside 0x7F-0x9F, so they
// must be tested before IsSkipped would drop them. Whatever no test claims, letters and digits
// included, is kWord.
TextClass ClassOf(char32_t c) {
    if (IsHan(c)) return TextClass::kHan;
    if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0x85) {
        return TextClass::kNewline;
    }
    if (c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || In(c, 0x2000, 0x200A) || c == 0x202F ||
        c == 0x205F || c == 0x1680) {
        return TextClass::kSpace;
    }
    if (IsSkipped(c)) return TextClass::kSkip;
    if (IsPunctuation(c)) return TextClass::kPunctuation;
    return TextClass::kWord;
}

char32_t NarrowForm(char32_t c) {
    if (In(c, 0xFF10, 0xFF19) || In(c, 0xFF21, 0xFF3A) || In(c, 0xFF41, 0xFF5A)) {
        // Fullwidth 'A' U+FF21 becomes 0xFF21 - 0xFF00 + 0x20 = 0x41, ASCII 'A'; fullwidth digits
        // and lower-case letters map the same way.
        return c - 0xFF00 + 0x20;
    }
    return c;
}

// 。 has no entry here; IsChineseFullStop tests for it separately.
char AsciiPunctuation(char32_t c) {
    switch (c) {
        case U'，':
        case U'、':
        case U'､':
        case U'﹐':
        case U'﹑':
            return ',';
        case U'！':
        case U'﹗':
            return '!';
        case U'？':
        case U'﹖':
            return '?';
        case U'；':
        case U'﹔':
            return ';';
        case U'：':
        case U'﹕':
            return ':';
        case U'（':
            return '(';
        case U'）':
            return ')';
        default:
            return 0;
    }
}

bool IsChineseFullStop(char32_t c) { return c == U'。' || c == U'．' || c == U'｡' || c == U'﹒'; }

char32_t SpokenQuote(char32_t c) {
    switch (c) {
        case U'「':
        case U'『':
        case U'﹁':
        case U'﹃':
            return U'“';
        case U'」':
        case U'』':
        case U'﹂':
        case U'﹄':
            return U'”';
        case U'【':
        case U'〔':
        case U'〖':
            return U'(';
        case U'】':
        case U'〕':
        case U'〗':
            return U')';
        default:
            return 0;
    }
}

bool IsOpening(char32_t c) {
    return std::u32string_view(U"([{<“‘《〈「『【〔〖〘〚（［｛｟«¿¡").find(c) !=
           std::u32string_view::npos;
}

}  // namespace orvane::mandarin
