/*
 * Parses the user's readings text line by line into entries and per-line problems.
 * ParseUserReadings refuses the whole text when it is too large or holds NUL bytes, and strips a
 * leading byte order mark. It then hands each line, with its number, to ParseLine, which either
 * adds one entry or reports the first problem it finds. LoadUserReadings reads at most one byte
 * past the limit and passes the text on.
 */
#include "speech/mandarin/user_readings.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "speech/mandarin/han.h"
#include "speech/mandarin/pinyin_syllable.h"
#include "speech/mandarin/utf8.h"

namespace orvane::mandarin {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> SplitOnBlanks(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !IsBlank(text[at])) ++at;
        if (at > start) parts.push_back(text.substr(start, at - start));
    }
    return parts;
}

void Report(UserReadings& readings, std::size_t line, LineProblem problem, std::string what) {
    readings.problems.push_back(
        {line, problem, "line " + std::to_string(line) + ": " + std::move(what)});
}

// Spaces and a CR around the line, but not a tab: it may start the reading.
std::string_view TrimLine(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

void ParseLine(std::string_view line, std::size_t number, UserReadings& readings) {
    const std::string_view content = TrimLine(line);
    // Blank and comment lines return before the UTF-8 test, so a comment in another encoding
    // causes no problem.
    if (Trim(content).empty() || content.front() == '#') return;
    if (!IsValidUtf8(line)) {
        Report(readings, number, LineProblem::kNotUtf8, "not UTF-8 text");
        return;
    }
    // Only the first tab splits the word from the reading. Any further tabs in the reading act as
    // blanks in SplitOnBlanks.
    const std::size_t tab = content.find('\t');
    if (tab == std::string_view::npos) {
        Report(readings, number, LineProblem::kNoTab, "no tab between the word and its reading");
        return;
    }
    UserReading entry;
    entry.word = DecodeUtf8(Trim(content.substr(0, tab)));
    if (entry.word.empty()) {
        Report(readings, number, LineProblem::kNoWord, "no word before the tab");
        return;
    }
    for (char32_t c : entry.word) {
        if (!IsHan(c)) {
            Report(readings, number, LineProblem::kNotChinese,
                   "the word has characters that are not Chinese");
            return;
        }
    }
    // The first bad syllable rejects the whole line.
    for (std::string_view syllable : SplitOnBlanks(content.substr(tab + 1))) {
        auto normal = NormalisePinyinSyllable(syllable);
        if (!normal) {
            Report(readings, number, LineProblem::kBadSyllable,
                   "\"" + std::string(syllable) +
                       "\" is not a pinyin syllable with a tone number 1-5");
            return;
        }
        entry.syllables.push_back(std::move(*normal));
    }
    // For example, 张朝阳 followed by a tab and "zhang1 zhao1" reports "3 characters but 2
    // syllables".
    if (entry.syllables.size() != entry.word.size()) {
        Report(readings, number, LineProblem::kSyllableCount,
               std::to_string(entry.word.size()) + " characters but " +
                   std::to_string(entry.syllables.size()) + " syllables");
        return;
    }
    readings.entries.push_back(std::move(entry));
}

}  // namespace

UserReadings ParseUserReadings(std::string_view text) {
    UserReadings readings;
    // A text of exactly kMaxUserReadingsBytes is still accepted; one byte more is refused.
    if (text.size() > kMaxUserReadingsBytes) {
        readings.status = UserReadingsStatus::kTooLarge;
        readings.status_message = "the readings file is larger than 4 MB";
        return readings;
    }
    if (text.find('\0') != std::string_view::npos) {
        readings.status = UserReadingsStatus::kNotText;
        readings.status_message = "the readings file is not a text file";
        return readings;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte order mark
    // Blank and comment lines still count, so the reported numbers match the file. A final line
    // without a newline is still parsed, and a trailing newline adds no empty line; TrimLine
    // removes any CRs.
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        ParseLine(text.substr(0, end), number, readings);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return readings;
}

UserReadings LoadUserReadings(const std::string& path) {
    // A directory, a pipe or a device is no readings file; a pipe could
    // also block the reader for good.
    std::error_code error;
    // The error_code overload reports a failure as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        UserReadings readings;
        readings.status = UserReadingsStatus::kCannotOpen;
        readings.status_message = "the readings file " + path + " is missing or not a regular file";
        return readings;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        UserReadings readings;
        readings.status = UserReadingsStatus::kCannotOpen;
        readings.status_message = "cannot open the readings file " + path;
        return readings;
    }
    // One byte past the limit tells a file that is too large without
    // reading the rest of it.
    std::string text(kMaxUserReadingsBytes + 1, '\0');
    // A short file sets eof and fail but not bad, so only bad() counts as an error, and gcount
    // gives the number of bytes read. A file over the limit arrives with kMaxUserReadingsBytes + 1
    // bytes, and ParseUserReadings refuses it as too large.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) {
        UserReadings readings;
        readings.status = UserReadingsStatus::kCannotOpen;
        readings.status_message = "cannot read the readings file " + path;
        return readings;
    }
    return ParseUserReadings(text);
}

}  // namespace orvane::mandarin
