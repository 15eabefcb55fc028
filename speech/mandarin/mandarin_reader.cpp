/*
 * Turns UTF-8 text into romanised Mandarin, either for the voice to speak or as pinyin. Read first
 * rewrites numbers and symbols, then walks the text by character class. Runs of Han characters go
 * to ReadPhrase, which splits them into the likeliest words with Segment, gives each character a
 * syllable from the table or a user's word, then applies context rules and tone changes. Other
 * words, punctuation, spaces and line breaks go straight to the Writer. State holds the table, the
 * rules and the user's words, built once in its constructor and const afterwards.
 */
#include "speech/mandarin/mandarin_reader.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "speech/mandarin/mandarin_table.h"
#include "speech/mandarin/number_reading.h"
#include "speech/mandarin/phrase.h"
#include "speech/mandarin/reading_rules.h"
#include "speech/mandarin/text_classes.h"
#include "speech/mandarin/utf8.h"

namespace orvane::mandarin {
namespace {

// A character the word list never saw: less likely than any word it has.
constexpr double kUnknownLogProbability = -20.0;
// A user's word outweighs any split of the same characters into dictionary
// words, and a longer one a shorter one.
constexpr double kUserWordWeight = 100.0;
// Longer runs of Han text are read in pieces, so the work per piece stays
// bounded; a break inside 4096 characters without punctuation costs little.
constexpr std::size_t kLongestPhrase = 4096;

enum class Style { kSpeech, kPinyin };

// A user's word as table keys, with one reading per character.
struct UserWord {
    std::vector<std::uint32_t> keys;
    std::vector<std::string_view> reading;  // into MandarinReader::State::user_text
};

// One way to read the characters from a position on.
struct Choice {
    // Total log probability of the whole rest of the phrase from this position, not of this word
    // alone.
    double score = 0;
    // Characters the choice covers; stays 1 when no word matched.
    std::uint32_t length = 1;
    NodeIndex node = 0;      // the table's word, when not the user's
    std::int32_t user = -1;  // index of the user's word
};

// Characters absent from the table get kUnknownKey combined with the code point, so they never
// start a table word yet stay distinct. A user's word containing such a character still matches,
// since its keys are made the same way.
std::uint32_t KeyOfCharacter(const MandarinTable& table, char32_t c) {
    const Key key = table.KeyOf(c);
    return key != 0 ? key : (kUnknownKey | c);
}

// Appends tokens with one space between them, punctuation glued to what it
// follows, and the text's line breaks kept.
class Writer {
  public:
    Writer(Style style, std::size_t expected) : style_(style) { out_.reserve(expected); }

    // A character with no reading is written as it stands, spaced like a syllable.
    void Syllable(const orvane::mandarin::Syllable& syllable) {
        StartToken();
        if (!syllable.HasReading()) {
            AppendUtf8(syllable.character, out_);
        } else if (style_ == Style::kPinyin) {
            for (char c : syllable.Base()) {
                if (c == 'v') {
                    out_ += "\xC3\xBC";  // ü
                } else {
                    out_.push_back(c);
                }
            }
            out_.push_back(syllable.tone);
        } else {
            out_.append(syllable.Base());
            out_.push_back(syllable.tone);
        }
        need_space_ = true;
    }

    void Word(std::u32string_view word) {
        StartToken();
        for (char32_t c : word) AppendUtf8(NarrowForm(c), out_);
        need_space_ = true;
    }

    // Opening marks take the space before them and none after. Other marks glue to the token
    // before them, keep a pending line break, drop a pending space, and let the next token be
    // spaced.
    void Punctuation(char32_t c) {
        const bool opening = IsOpening(c);
        if (opening) {
            StartToken();
        } else if (pending_ == '\n') {
            out_.push_back('\n');
        }
        pending_ = 0;
        // Only speech style rewrites marks; pinyin style writes every mark as given.
        const char ascii = style_ == Style::kSpeech ? AsciiPunctuation(c) : 0;
        const char32_t quote = style_ == Style::kSpeech ? SpokenQuote(c) : 0;
        if (ascii != 0) {
            out_.push_back(ascii);
        } else if (quote != 0) {
            // After "!" or "," the voice ends no clause at 」 or 】: no pause.
            AppendUtf8(quote, out_);
        } else if (style_ == Style::kSpeech && IsChineseFullStop(c)) {
            // The voice ends a sentence at "。" but not at ". " before a
            // lower-case word, which every pinyin syllable is.
            AppendUtf8(U'。', out_);
        } else {
            AppendUtf8(c, out_);
        }
        need_space_ = !opening;
    }

    // A space is only remembered: leading spaces are dropped, runs collapse to one, and a pending
    // line break is not downgraded.
    void Space() {
        if (pending_ == 0 && !out_.empty()) pending_ = ' ';
    }
    // A line break overrides a pending space; several in a row still give one.
    void Newline() {
        if (!out_.empty()) pending_ = '\n';
    }

    std::string Take() { return std::move(out_); }

  private:
    // Emits what separates the previous token from this one, a pending line break winning over a
    // space; nothing is emitted before the first token.
    void StartToken() {
        if (pending_ == '\n') {
            out_.push_back('\n');
        } else if (need_space_ || pending_ == ' ') {
            out_.push_back(' ');
        }
        pending_ = 0;
        need_space_ = false;
    }

    Style style_;
    std::string out_;
    char pending_ = 0;
    bool need_space_ = false;
};

}  // namespace

struct MandarinReader::State {
    State(const MandarinTable& table_in, const UserReadings& user_readings)
        : table(table_in), rules(table_in, BuiltInContextRules()) {
        AddUserWords(user_readings);
    }

    void AddUserWords(const UserReadings& user_readings) {
        // A later line for the same word wins.
        std::map<std::vector<std::uint32_t>, const UserReading*> latest;
        for (const UserReading& entry : user_readings.entries) {
            // Entries with no characters, or whose syllable count differs from their character
            // count, are dropped, since ReadPhrase takes one syllable per character.
            if (entry.word.empty() || entry.word.size() != entry.syllables.size()) continue;
            std::vector<std::uint32_t> keys;
            for (char32_t c : entry.word) keys.push_back(KeyOfCharacter(table, c));
            latest[keys] = &entry;
        }
        std::size_t text_size = 0;
        for (const auto& [keys, entry] : latest) {
            for (const std::string& s : entry->syllables) text_size += s.size();
        }
        user_text.reserve(text_size);  // the views below stay valid
        for (const auto& [keys, entry] : latest) {
            UserWord word{keys, {}};
            for (const std::string& s : entry->syllables) {
                const std::size_t at = user_text.size();
                user_text.insert(user_text.end(), s.begin(), s.end());
                word.reading.emplace_back(user_text.data() + at, s.size());
            }
            // Words are indexed by first key so Segment checks only those that can start at a
            // position; indices follow the map's sorted key order.
            user_by_first_key[keys.front()].push_back(static_cast<std::uint32_t>(words.size()));
            words.push_back(std::move(word));
        }
    }

    void Segment(const std::vector<std::uint32_t>& keys, std::vector<Choice>& best) const;
    void ReadPhrase(std::u32string_view text, Phrase& phrase, std::vector<Choice>& best) const;
    std::string Read(std::string_view utf8, Style style) const;

    const MandarinTable& table;
    ContextRules rules;
    std::vector<char> user_text;
    std::vector<UserWord> words;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> user_by_first_key;
};

// The most probable split into words, from the end backwards: best[i] is the
// best reading of the characters from i on.
void MandarinReader::State::Segment(const std::vector<std::uint32_t>& keys,
                                    std::vector<Choice>& best) const {
    // best has n + 1 entries, best[n] being a zero score for the empty rest. Each position starts
    // from reading one character as unknown, so three unknown characters score -20, -40 and -60 at
    // positions 2, 1 and 0.
    const std::size_t n = keys.size();
    best.assign(n + 1, Choice{});
    for (std::size_t i = n; i-- > 0;) {
        Choice choice{kUnknownLogProbability + best[i + 1].score, 1, 0, -1};
        // Only a strictly higher score replaces the choice, so on a tie the earlier candidate
        // stays: the one-character default, then shorter table words, then user words in index
        // order.
        const auto consider = [&](double score, std::size_t length, NodeIndex node, int user) {
            if (score > choice.score) {
                choice = {score, static_cast<std::uint32_t>(length), node, user};
            }
        };
        if (!(keys[i] & kUnknownKey)) {
            NodeIndex node = MandarinTable::NodeOfKey(static_cast<Key>(keys[i]));
            // Walks the table's trie one character at a time; at each depth WordAt says whether a
            // word ends there. The walk stops at the phrase's end, at an unknown character, or
            // when no child exists.
            for (std::size_t j = i; node != 0;) {
                WordEntry entry;
                if (table.WordAt(node, j - i + 1, entry)) {
                    consider(entry.log_probability + best[j + 1].score, j - i + 1, node, -1);
                }
                if (++j >= n || (keys[j] & kUnknownKey)) break;
                node = table.Child(node, static_cast<Key>(keys[j]));
            }
        }
        const auto user = user_by_first_key.find(keys[i]);
        if (user != user_by_first_key.end()) {
            for (std::uint32_t index : user->second) {
                const UserWord& word = words[index];
                // The length check comes first so std::equal never reads past the phrase.
                if (word.keys.size() > n - i ||
                    !std::equal(word.keys.begin(), word.keys.end(), keys.begin() + i)) {
                    continue;
                }
                // Example: a two-character user word scores 200 plus the best score of what
                // follows it.
                consider(kUserWordWeight * word.keys.size() + best[i + word.keys.size()].score,
                         word.keys.size(), 0, static_cast<int>(index));
            }
        }
        best[i] = choice;
    }
}

void MandarinReader::State::ReadPhrase(std::u32string_view text, Phrase& phrase,
                                       std::vector<Choice>& best) const {
    phrase.Clear();
    std::vector<std::uint32_t> keys;
    keys.reserve(text.size());
    for (char32_t c : text) keys.push_back(KeyOfCharacter(table, c));
    Segment(keys, best);

    // Follows the choices forward from 0, each jumping by its length, which rebuilds the single
    // best split Segment found going backwards.
    for (std::size_t i = 0; i < text.size();) {
        const Choice& choice = best[i];
        Word word{static_cast<std::uint32_t>(i), choice.length, choice.user >= 0};
        WordEntry entry;
        // When neither a user word nor a table entry applies, the syllables keep no reading and
        // the Writer prints their characters.
        const bool from_table = choice.user < 0 && table.WordAt(choice.node, choice.length, entry);
        for (std::size_t k = 0; k < choice.length; ++k) {
            Syllable syllable;
            syllable.character = text[i + k];
            syllable.key = keys[i + k];
            if (choice.user >= 0) {
                syllable.SetReading(words[choice.user].reading[k]);
            } else if (from_table) {
                // An entry without readings of its own falls back to each character's usual
                // syllable.
                const SyllableId id = entry.reading.empty()
                                          ? table.CharacterSyllable(static_cast<Key>(keys[i + k]))
                                          : entry.reading[k];
                syllable.SetReading(table.Syllable(id));
            }
            phrase.syllables.push_back(syllable);
        }
        phrase.words.push_back(word);
        i += choice.length;
    }
    // Context rules run before tone changes, and both see the whole phrase with its word
    // boundaries.
    rules.Apply(phrase);
    ApplyToneChanges(phrase);
}

std::string MandarinReader::State::Read(std::string_view utf8, Style style) const {
    // Numbers and symbols are rewritten first, so the classes below see the rewritten text.
    const std::u32string text = ReadNumbersAndSymbols(DecodeUtf8(utf8));
    Writer writer(style, utf8.size() * 2);
    Phrase phrase;
    std::vector<Choice> best;
    const std::size_t n = text.size();
    const std::u32string_view view(text);
    for (std::size_t i = 0; i < n;) {
        const char32_t c = text[i];
        switch (ClassOf(c)) {
            case TextClass::kHan: {
                std::size_t end = i + 1;
                // A run is cut at kLongestPhrase characters; the rest starts a new phrase on the
                // next pass and is segmented without the characters before the cut.
                while (end < n && end - i < kLongestPhrase &&
                       ClassOf(text[end]) == TextClass::kHan) {
                    ++end;
                }
                ReadPhrase(view.substr(i, end - i), phrase, best);
                for (const Syllable& syllable : phrase.syllables) writer.Syllable(syllable);
                i = end;
                break;
            }
            case TextClass::kWord: {
                // Marks between letters belong to the word: don't, 3.5, e-mail.
                std::size_t end = i + 1;
                while (end < n) {
                    const TextClass next = ClassOf(text[end]);
                    if (next == TextClass::kWord) {
                        ++end;
                    } else if (next == TextClass::kPunctuation && text[end] < 0x80 && end + 1 < n &&
                               ClassOf(text[end + 1]) == TextClass::kWord) {
                        end += 2;
                    } else {
                        break;
                    }
                }
                writer.Word(view.substr(i, end - i));
                i = end;
                break;
            }
            case TextClass::kPunctuation:
                writer.Punctuation(c);
                ++i;
                break;
            case TextClass::kSpace:
                writer.Space();
                ++i;
                break;
            case TextClass::kNewline:
                writer.Newline();
                ++i;
                break;
            // Skipped characters leave nothing behind, not even a space.
            case TextClass::kSkip:
                ++i;
                break;
        }
    }
    return writer.Take();
}

// The default reader has the embedded table and no user words.
MandarinReader::MandarinReader() : MandarinReader(UserReadings{}) {}

MandarinReader::MandarinReader(const UserReadings& user_readings)
    : MandarinReader(MandarinTable::Embedded(), user_readings) {}

MandarinReader::MandarinReader(const MandarinTable& table, const UserReadings& user_readings)
    : state_(std::make_unique<State>(table, user_readings)) {}

MandarinReader::~MandarinReader() = default;
MandarinReader::MandarinReader(MandarinReader&&) noexcept = default;
MandarinReader& MandarinReader::operator=(MandarinReader&&) noexcept = default;

// A moved-from reader has no state: it reads nothing.
bool MandarinReader::HasTable() const { return state_ && state_->table.IsOpen(); }

// A moved-from reader returns an empty string here and in ToPinyin.
std::string MandarinReader::ToSpeech(std::string_view utf8) const {
    return state_ ? state_->Read(utf8, Style::kSpeech) : std::string();
}

std::string MandarinReader::ToPinyin(std::string_view utf8) const {
    return state_ ? state_->Read(utf8, Style::kPinyin) : std::string();
}

}  // namespace orvane::mandarin
