// What the dictionary cannot settle alone: readings that depend on the words
// around (长高 zhang3, 还他书 huan2, 得去 dei3) and the tones of 一 and 不.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "speech/mandarin/phrase.h"

namespace orvane::mandarin {

class MandarinTable;

// One rule: `word`, as the segmenter finds it, reads `reading` when the text
// around it matches. Lists are space-separated; an empty list matches
// anything. All given conditions must hold.
struct ContextRule {
    std::string_view word;
    std::string_view reading;       // one syllable per character
    std::string_view next;          // the text after starts with one of these
    std::string_view previous;      // the text before ends with one of these
    std::string_view not_previous;  // ...and with none of these
    bool after_doubled = false;     // or the text before ends in a doubled character (慢慢)
};

std::span<const ContextRule> BuiltInContextRules();

class ContextRules {
  public:
    ContextRules(const MandarinTable& table, std::span<const ContextRule> rules);
    void Apply(Phrase& phrase) const;

  private:
    using Keys = std::vector<std::uint32_t>;
    struct Compiled {
        Keys word;
        std::vector<std::string_view> reading;
        std::vector<Keys> next;
        std::vector<Keys> previous;
        std::vector<Keys> not_previous;
        bool after_doubled = false;
    };
    bool Matches(const Compiled& rule, const Phrase& phrase, const Word& word) const;

    std::vector<Compiled> rules_;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> by_first_key_;
};

// 一 and 不 take the tone of their place: 一次 yi2, 一些 yi4, 第一 yi1,
// 想一想 yi5, 二零一九 yi1, 一百 yi4, 一万 yi2; 不要 bu2, 不行 bu4, 对不起 bu5.
// Words from the user's readings keep theirs.
void ApplyToneChanges(Phrase& phrase);

}  // namespace orvane::mandarin
