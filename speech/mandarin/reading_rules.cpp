/*
 * Settles readings the dictionary leaves open. ContextRules turns each ContextRule's text into
 * table keys once, indexes the results by their first character's key, and Apply gives a segmented
 * word the reading of the first rule that matches its neighbours. ApplyToneChanges then sets the
 * tones of 一 and 不 from the syllables and words around them, reading the neighbours' tones as they
 * stand. Both change the Phrase in place and skip words taken from the user's readings.
 */
#include "speech/mandarin/reading_rules.h"

#include <algorithm>
#include <iterator>

#include "speech/mandarin/mandarin_table.h"
#include "speech/mandarin/utf8.h"

namespace orvane::mandarin {
namespace {

// Rules for the same word are tried in this order and the first match wins: the dei3 rule for 得
// needs a following verb, so 得了 falls through to de2. A rule's word must be exactly one segmented
// word, so 背 and 背着 never compete.
constexpr ContextRule kRules[] = {
    // Grows rather than long.
    {"长", "zhang3", "高 大 胖 出 满 成 齐 全 肉 个 得 着", "", "", false},
    // Gives back rather than still.
    {"还", "huan2", "他 她 你 我 它 钱 书 给 回", "", "", false},
    // Teaches someone: jiao1, not the jiao4 of 教育.
    {"教", "jiao1", "他 她 你 我 它 孩 学 人 大 小", "", "", false},
    // Carries on the back.
    {"背书", "bei1 shu1", "包", "", "", false},
    {"背", "bei1", "书包 包 着 起 孩 上 走 行李", "", "", false},
    {"背着", "bei1 zhe5", "孩 包 书包 行李 背包 一", "", "", false},
    // Catches (fire), gets (anxious), falls (asleep).
    {"着", "zhao2", "火 急 凉 迷", "", "", false},
    {"着", "zhao2", "", "睡", "", false},
    // Must: dei3 before a verb after its subject.
    {"得", "dei3", "去 走 赶 花 有 先 要 把 做 写 买 学 等 好好 多 马上",
     "我 你 他 她 它 们 就 还 也 都 总 还是 一定 必须 可", "", false},
    // Got (a prize, an illness).
    {"得", "de2", "了", "", "", false},
    // The measure word for animals and one of a pair.
    {"只", "zhi1", "", "一 两 几 这 那 每 三 四 五 六 七 八 九 十 半 哪", "", false},
    // Cannot (do): V不了.
    {"了", "liao3", "", "不", "", false},
    // To plant, not a kind of.
    {"种", "zhong4", "树 花 菜 地 田 草 粮 瓜 豆 麦 稻 果 了", "",
     "一 这 那 各 哪 几 多 某 两 每 此 品 物 人", false},
    // Hit, won: 中了彩票.
    {"中", "zhong4", "了 奖 彩", "", "", false},
    // Again: 重做, 重写.
    {"重", "chong2", "做 写 来 说 读 装 建 修 演 播 唱 拍 画", "", "很 太 更 真 最 越 不", false},
    // A sleep.
    {"觉", "jiao4", "", "睡 一 午 个 好", "", false},
    // Dry rather than do.
    {"干", "gan1", "", "很 太 真 好 比较 非常 变 晒 吹 烘 晾", "", false},
    // The adverb marker after how something is done.
    {"地", "de5", "",
     "认真 高兴 仔细 努力 热情 耐心 大声 小声 轻声 不断 飞快 开心 激动 安静 紧张 用力 拼命 "
     "快速 突然 自然 清楚 明显 简单 逐渐 一步步 一点点 不停",
     "", true},
    // To count.
    {"数", "shu3", "一 钱 星 数 羊 了", "", "", false},
    {"数", "shu3", "", "数一", "", false},
    {"数一数", "shu3 yi1 shu3", "", "", "", false},
    // A line or row after a number.
    {"行", "hang2", "", "两 几 每 第 三 四 五 六 七 八 九 十", "", false},
};

// Empty parts left by doubled, leading or trailing spaces are dropped: "a  b " gives "a" and "b";
// an empty text gives no parts.
std::vector<std::string_view> SplitOnSpaces(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        if (space != 0) parts.push_back(text.substr(0, space));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return parts;
}

// An unknown character (key 0) gets kUnknownKey combined with its code point, so repeats of the
// same unknown character still compare equal.
std::uint32_t KeyOfCharacter(const MandarinTable& table, char32_t c) {
    const Key key = table.KeyOf(c);
    return key != 0 ? key : (kUnknownKey | c);
}

std::vector<std::uint32_t> KeysOf(const MandarinTable& table, std::string_view utf8) {
    std::vector<std::uint32_t> keys;
    for (char32_t c : DecodeUtf8(utf8)) keys.push_back(KeyOfCharacter(table, c));
    return keys;
}

// Testing `at` first keeps size() - at from wrapping; an empty key list matches at any position up
// to the end.
bool KeysAt(const Phrase& phrase, std::size_t at, const std::vector<std::uint32_t>& keys) {
    if (at > phrase.syllables.size() || phrase.syllables.size() - at < keys.size()) return false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (phrase.syllables[at + i].key != keys[i]) return false;
    }
    return true;
}

bool IsDigitCharacter(char32_t c) {
    return std::u32string_view(U"零〇一二三四五六七八九两").find(c) != std::u32string_view::npos;
}

}  // namespace

std::span<const ContextRule> BuiltInContextRules() { return kRules; }

// A rule with no word, or without exactly one syllable per character, is dropped silently. Indices
// go in table order, which keeps the order of rules sharing a first character.
ContextRules::ContextRules(const MandarinTable& table, std::span<const ContextRule> rules) {
    for (const ContextRule& rule : rules) {
        Compiled compiled;
        compiled.word = KeysOf(table, rule.word);
        compiled.reading = SplitOnSpaces(rule.reading);
        if (compiled.word.empty() || compiled.reading.size() != compiled.word.size()) continue;
        for (std::string_view text : SplitOnSpaces(rule.next)) {
            compiled.next.push_back(KeysOf(table, text));
        }
        for (std::string_view text : SplitOnSpaces(rule.previous)) {
            compiled.previous.push_back(KeysOf(table, text));
        }
        for (std::string_view text : SplitOnSpaces(rule.not_previous)) {
            compiled.not_previous.push_back(KeysOf(table, text));
        }
        compiled.after_doubled = rule.after_doubled;
        by_first_key_[compiled.word.front()].push_back(rules_.size());
        rules_.push_back(std::move(compiled));
    }
}

// All conditions must hold: one `next` entry starts right after the word, one `previous` entry (or
// a doubled pair, with after_doubled) ends right before it, and no `not_previous` entry ends
// there. In 一种花 the 种 rule fails on 一, so 种 keeps its reading.
bool ContextRules::Matches(const Compiled& rule, const Phrase& phrase, const Word& word) const {
    if (word.count != rule.word.size() || !KeysAt(phrase, word.first, rule.word)) return false;
    const std::size_t after = word.first + word.count;
    // The size test keeps the start index from going below zero.
    const auto ends_before = [&](const std::vector<std::uint32_t>& keys) {
        return keys.size() <= word.first && KeysAt(phrase, word.first - keys.size(), keys);
    };
    if (!rule.next.empty() &&
        std::none_of(rule.next.begin(), rule.next.end(),
                     [&](const auto& keys) { return KeysAt(phrase, after, keys); })) {
        return false;
    }
    // Doubled means the two syllables before the word share a key, as 慢慢 before 地.
    const bool doubled = word.first >= 2 && phrase.syllables[word.first - 1].key ==
                                                phrase.syllables[word.first - 2].key;
    // With after_doubled and an empty previous list, only a doubled pair lets the rule pass.
    const bool previous_needed = !rule.previous.empty() || rule.after_doubled;
    if (previous_needed && !(rule.after_doubled && doubled) &&
        std::none_of(rule.previous.begin(), rule.previous.end(), ends_before)) {
        return false;
    }
    return std::none_of(rule.not_previous.begin(), rule.not_previous.end(), ends_before);
}

// Only the word's first key is looked up. The first rule under it that matches writes its readings
// and ends the search, and a word that no rule matches keeps its reading.
void ContextRules::Apply(Phrase& phrase) const {
    for (const Word& word : phrase.words) {
        if (word.from_user) continue;
        const auto found = by_first_key_.find(phrase.syllables[word.first].key);
        if (found == by_first_key_.end()) continue;
        for (std::size_t index : found->second) {
            const Compiled& rule = rules_[index];
            if (!Matches(rule, phrase, word)) continue;
            for (std::size_t i = 0; i < rule.reading.size(); ++i) {
                phrase.syllables[word.first + i].SetReading(rule.reading[i]);
            }
            break;
        }
    }
}

namespace {

constexpr char32_t kYi = U'一';
constexpr char32_t kBu = U'不';

bool SameCharacter(const Phrase& phrase, std::size_t a, std::size_t b) {
    return phrase.syllables[a].key == phrase.syllables[b].key;
}

// The tone of a free-standing 一 at `at`.
char ToneOfYi(const Phrase& phrase, std::size_t at) {
    // The checks run in order, so 第 wins: 第一百 keeps yi1. Then 一百 gives yi4, 一万 gives yi2, a
    // numeral or 十 beside it gives yi1, and a repeat around it (想一想) gives yi5. Otherwise 一 reads
    // yi2 before a fourth or neutral tone (一次) and yi4 before the others (一些).
    const auto& s = phrase.syllables;
    const bool has_next = at + 1 < s.size() && s[at + 1].HasReading();
    if (!has_next) return '1';
    const char32_t next = s[at + 1].character;
    const char32_t previous = at > 0 ? s[at - 1].character : 0;
    if (previous == U'第') return '1';
    if (next == U'百' || next == U'千' || next == U'佰' || next == U'仟') return '4';
    if (next == U'万' || next == U'亿' || next == U'萬' || next == U'億') return '2';
    if (IsDigitCharacter(next) || IsDigitCharacter(previous) || previous == U'十' ||
        next == U'十') {
        return '1';
    }
    if (at > 0 && SameCharacter(phrase, at - 1, at + 1)) return '5';  // 想一想
    const char next_tone = s[at + 1].tone;
    return next_tone == '4' || next_tone == '5' ? '2' : '4';
}

// Before a fourth tone 不 reads bu2 (不要), and before any other tone bu4 (不行).
char ToneOfBu(const Phrase& phrase, std::size_t at) {
    const auto& s = phrase.syllables;
    const bool has_next = at + 1 < s.size() && s[at + 1].HasReading();
    if (!has_next) return '4';
    if (at > 0 && SameCharacter(phrase, at - 1, at + 1)) return '5';  // 好不好
    return s[at + 1].tone == '4' ? '2' : '4';
}

// 不 between a one-character verb and its one-character result (办不了,
// 说不清), not after a pronoun or an adverb (我不懂, 也不去).
bool IsPotentialComplement(const Phrase& phrase, const Word& bu) {
    // The word before 不's own word is taken as the verb, so a 不 that opens the phrase never
    // qualifies.
    const auto& words = phrase.words;
    const auto at = std::find_if(words.begin(), words.end(),
                                 [&](const Word& w) { return w.first == bu.first; });
    if (at == words.begin()) return false;
    const Word& verb = *(at - 1);
    // The result is the next word, or in the same word (不了 as one word).
    std::size_t result = bu.first + 1;
    // A one-character 不 needs a one-character result word after it. In a word such as 不了, the
    // result is the word's own second syllable.
    if (bu.count == 1) {
        if (at + 1 == words.end() || (at + 1)->count != 1) return false;
    }
    // The result must be a listed character or a 了 already read liao. A pronoun or an adverb as
    // the verb rules the case out, so 我不懂 is no complement.
    if (verb.count != 1 || result >= phrase.syllables.size()) return false;
    const char32_t v = phrase.syllables[verb.first].character;
    const Syllable& r = phrase.syllables[result];
    const bool is_result =
        std::u32string_view(U"完见到懂清掉动住起").find(r.character) != std::u32string_view::npos ||
        (r.character == U'了' && r.Base() == "liao");
    return is_result &&
           std::u32string_view(U"我你他她它也都还就才又再很太更最真可并别不").find(v) ==
               std::u32string_view::npos;
}

// 绝不会, 也不是: an adverb, then 不 before the verb, not a V不C.
bool AfterAdverb(const Phrase& phrase, std::size_t at) {
    return at > 0 && std::u32string_view(U"绝决从也都并毫永再还就才又可总亦尚")
                             .find(phrase.syllables[at - 1].character) != std::u32string_view::npos;
}

// 百分之一百: 一 before 百, 千, 万 or 亿 counts them, whatever word it is in.
bool BeforeMultiplier(const Phrase& phrase, std::size_t at) {
    // Looks past the end of the word too, so 一 before 百 counts as free however the segmenter
    // joined the characters.
    return at + 1 < phrase.syllables.size() &&
           std::u32string_view(U"百千万亿佰仟萬億").find(phrase.syllables[at + 1].character) !=
               std::u32string_view::npos;
}

// 这一, 那一, 每一 and the like end in a 一 the next word decides.
bool EndsInDeterminerYi(const Phrase& phrase, const Word& word) {
    // The caller also needs 一 to be the last character, so in 这一次 the 一 takes its tone from 次:
    // yi2.
    if (word.count != 2) return false;
    const char32_t first = phrase.syllables[word.first].character;
    return std::u32string_view(U"这那每另某任哪同這").find(first) != std::u32string_view::npos;
}

}  // namespace

void ApplyToneChanges(Phrase& phrase) {
    for (const Word& word : phrase.words) {
        if (word.from_user) continue;
        const std::size_t last = word.first + word.count - 1;
        for (std::size_t at = word.first; at <= last; ++at) {
            Syllable& syllable = phrase.syllables[at];
            if (syllable.character == kYi) {
                // A free 一 gets ToneOfYi. A 一 in the middle of a three-character word, between two
                // equal characters, is neutral. Any other 一 inside a word keeps its tone.
                const bool free = word.count == 1 || BeforeMultiplier(phrase, at) ||
                                  (at == last && EndsInDeterminerYi(phrase, word));
                if (free) {
                    syllable.tone = ToneOfYi(phrase, at);
                } else if (word.count == 3 && at == word.first + 1 &&
                           SameCharacter(phrase, at - 1, at + 1)) {
                    syllable.tone = '5';  // 数一数 as one word
                }
            } else if (syllable.character == kBu) {
                // A 不 in the middle of a three-character word is neutral unless an adverb comes
                // before it. A 不 opening a short word is neutral when it sits between a verb and a
                // result, and a lone or word-final 不 takes ToneOfBu. Any other 不 keeps its tone,
                // including 绝不会 written as one word.
                if (word.count == 3 && at == word.first + 1 && !AfterAdverb(phrase, at)) {
                    syllable.tone = '5';  // 对不起, 来不及: V不C, but not 绝不会
                } else if (word.count <= 2 && at == word.first &&
                           IsPotentialComplement(phrase, word)) {
                    syllable.tone = '5';  // 办不了, 说不清
                } else if (word.count == 1 || at == last) {
                    syllable.tone = ToneOfBu(phrase, at);
                }
            }
        }
    }
}

}  // namespace orvane::mandarin
