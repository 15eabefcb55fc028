// A phrase as the reader works on it: Han text with nothing between its
// characters, split into words, one syllable per character.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::mandarin {

// A character's key in the table, or kUnknownKey | its code point when the
// table has no reading for it.
constexpr std::uint32_t kUnknownKey = 0x80000000u;

struct Syllable {
    const char* base = nullptr;  // toneless pinyin, ü as v; null: no reading
    std::uint8_t length = 0;
    char tone = '5';
    char32_t character = 0;  // as written
    std::uint32_t key = 0;

    bool HasReading() const { return base != nullptr; }
    std::string_view Base() const { return {base, length}; }
    // "zhang3" -> zhang, 3. Keeps `text` alive: it must be static or owned.
    void SetReading(std::string_view text) {
        if (text.size() < 2) return;  // no syllable: keep the character
        base = text.data();
        length = static_cast<std::uint8_t>(text.size() - 1);
        tone = text.back();
    }
};

struct Word {
    std::uint32_t first = 0;  // its first syllable in the phrase
    std::uint32_t count = 0;
    bool from_user = false;
};

struct Phrase {
    std::vector<Syllable> syllables;
    std::vector<Word> words;

    void Clear() {
        syllables.clear();
        words.clear();
    }
};

}  // namespace orvane::mandarin
