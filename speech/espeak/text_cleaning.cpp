/*
 * Converts UTF-16 text to UTF-8 and cleans it on the way. Unpaired surrogates become U+FFFD, and
 * control characters other than tab, carriage return and line feed become spaces.
 * CleanedUtf8Length counts exactly the bytes AppendCleanedUtf8 writes for the same text, so
 * CleanedUtf8 can reserve once. AppendCleanedUtf8 can also convert a text in chunks, returning the
 * UTF-16 position to resume from.
 */
#include "speech/espeak/text_cleaning.h"

namespace orvane::espeak {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The cleaned code point at `position` and how many units it took.
char32_t NextCodePoint(std::u16string_view text, std::size_t position, std::size_t* units) {
    char16_t unit = text[position];
    *units = 1;
    if (IsHighSurrogate(unit)) {
        if (position + 1 < text.size() && IsLowSurrogate(text[position + 1])) {
            *units = 2;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[position + 1] - 0xDC00);
        }
        // A high surrogate without a low one after it takes one unit, so the unit that follows is
        // examined on its own.
        return kReplacement;
    }
    if (IsLowSurrogate(unit)) return kReplacement;
    // Controls below 0x20 become spaces, while tab, carriage return and line feed pass through.
    if (unit < 0x20 && unit != u'\t' && unit != u'\r' && unit != u'\n') return U' ';
    return unit;
}

// These thresholds must match AppendUtf8's branches, or the reserved length and the written bytes
// disagree.
std::size_t Utf8Bytes(char32_t codePoint) {
    if (codePoint < 0x80) return 1;
    if (codePoint < 0x800) return 2;
    if (codePoint < 0x10000) return 3;
    return 4;
}

// U+FFFD takes the three-byte branch and comes out as EF BF BD.
void AppendUtf8(char32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

std::size_t CleanedUtf8Length(std::u16string_view text) {
    std::size_t bytes = 0;
    std::size_t units = 0;
    for (std::size_t position = 0; position < text.size(); position += units)
        bytes += Utf8Bytes(NextCodePoint(text, position, &units));
    return bytes;
}

std::size_t AppendCleanedUtf8(std::u16string_view text, std::size_t position, std::size_t minBytes,
                              std::string* out) {
    const std::size_t start = out->size();
    std::size_t units = 0;
    // minBytes is a lower bound: writing stops after the code point that reaches it, so a chunk
    // may run up to 3 bytes over. With minBytes 4, "aé€" writes 1 + 2 + 3 = 6 bytes. A surrogate
    // pair is never split.
    while (position < text.size() && out->size() - start < minBytes) {
        AppendUtf8(NextCodePoint(text, position, &units), out);
        position += units;
    }
    return position;
}

std::string CleanedUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(CleanedUtf8Length(text));
    // The largest size_t as minBytes means the whole text is converted.
    AppendCleanedUtf8(text, 0, static_cast<std::size_t>(-1), &out);
    return out;
}

}  // namespace orvane::espeak
