/*
 * Converts between UTF-8 bytes and code points. DecodeOne checks one sequence. DecodeUtf8 replaces
 * each bad byte with kReplacementCharacter, while IsValidUtf8 stops at the first bad byte.
 * AppendUtf8 encodes one code point for EncodeUtf8.
 */
#include "speech/mandarin/utf8.h"

#include <cstddef>
#include <cstdint>

namespace orvane::mandarin {
namespace {

// Decodes the sequence at `at`; returns its length, 0 when it is invalid.
std::size_t DecodeOne(std::string_view text, std::size_t at, char32_t& code_point) {
    // Callers pass at < text.size(), and further bytes are read only after the length check below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // Leads 0xC0 and 0xC1 could only encode values below 0x80, so 2-byte sequences start at 0xC2.
    // The minimum test rejects overlong 3- and 4-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        // For example, 0xC3 followed by 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code_point = value;
    return length;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so text.size() is an upper bound.
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t code_point = 0;
        const std::size_t length = DecodeOne(text, at, code_point);
        out.push_back(length == 0 ? kReplacementCharacter : code_point);
        // A bad sequence skips one byte only, so the next byte is tried as a new lead.
        at += length == 0 ? 1 : length;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t code_point = 0;
        const std::size_t length = DecodeOne(text, at, code_point);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void AppendUtf8(char32_t c, std::string& out) {
    // Surrogates and values past 0x10FFFF are encoded as the replacement character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char32_t c : text) AppendUtf8(c, out);
    return out;
}

}  // namespace orvane::mandarin
