// The user's own readings: a UTF-8 file, one `word<TAB>pinyin` a line with
// tone numbers and the syllables separated by spaces, e.g.
//   张朝阳	zhang1 zhao1 yang2
// `#` starts a comment line; blank lines are allowed. A bad line is skipped
// and reported with its number; a file that is too large or not text is
// refused whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::mandarin {

constexpr std::size_t kMaxUserReadingsBytes = 4 * 1024 * 1024;

struct UserReading {
    std::u32string word;
    std::vector<std::string> syllables;  // normalised: "lv4", "zhang1"
};

enum class UserReadingsStatus {
    kOk,
    kCannotOpen,
    kTooLarge,
    kNotText,  // NUL bytes: a binary file, not a list of readings
};

enum class LineProblem {
    kNoTab,
    kNotUtf8,
    kNoWord,
    kNotChinese,  // the word has characters other than Han characters
    kBadSyllable,
    kSyllableCount,  // not one syllable per character
};

struct UserReadingProblem {
    std::size_t line = 0;  // 1-based
    LineProblem problem = LineProblem::kNoTab;
    std::string message;  // "line 3: ..." in English, for stderr
};

struct UserReadings {
    UserReadingsStatus status = UserReadingsStatus::kOk;
    std::string status_message;  // empty when kOk
    std::vector<UserReading> entries;
    std::vector<UserReadingProblem> problems;
};

UserReadings ParseUserReadings(std::string_view text);
// Reads at most kMaxUserReadingsBytes; a longer file is refused unread.
UserReadings LoadUserReadings(const std::string& path);

}  // namespace orvane::mandarin
