// Scores readings of our sentence set (tests/mandarin/data/reading_sentences.tsv)
// per category: syllables right and sentences wholly right, for our reader,
// for pinyin-pro (its readings, one line per sentence, from
// mandarin_pinyin_pro.js) and for eSpeak NG reading the raw text (its
// phonemes of the raw text against its phonemes of the expected pinyin), and
// for eSpeak NG reading our ToSpeech output the same way: what is heard.
//
//   orvane_mandarin_score SENTENCES.tsv USER_READINGS [PINYIN_PRO_LINES] [--espeak]
//   orvane_mandarin_score --show SENTENCES.tsv USER_READINGS   (our misreadings)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "speech/mandarin/mandarin_reader.h"

namespace {

using orvane::mandarin::MandarinReader;

// One row of the sentence file: its category, the Chinese text to read and the expected pinyin
// reading.
struct Sentence {
    std::string category;
    std::string text;
    std::string expected;
};

// Plain counts that add up across sentences and categories; percentages are made from them only
// when printing.
struct Score {
    std::size_t syllables = 0;
    std::size_t syllables_right = 0;
    std::size_t sentences = 0;
    std::size_t sentences_right = 0;

    void Add(const Score& other) {
        syllables += other.syllables;
        syllables_right += other.syllables_right;
        sentences += other.sentences;
        sentences_right += other.sentences_right;
    }
};

// Each kept line needs two tabs: "user\t你好\tni3 hao3" gives category "user", text "你好" and
// expected "ni3 hao3". Any further tabs stay in the expected reading. A file that cannot be opened
// gives an empty list, which main reports.
std::vector<Sentence> ReadSentences(const std::string& path) {
    std::vector<Sentence> sentences;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t a = line.find('\t');
        const std::size_t b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        sentences.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return sentences;
}

// The pinyin syllables of a reading ("ni3 hao3，" -> ni3 hao3), ü as v.
std::vector<std::string> Syllables(const std::string& text) {
    std::string reading;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The two UTF-8 bytes of ü become one 'v', and the second byte is skipped. Other non-ASCII
        // bytes pass through unchanged and later end a token.
        const bool u_umlaut = text.compare(at, 2, "\xC3\xBC") == 0;
        reading.push_back(u_umlaut ? 'v' : text[at]);
        at += u_umlaut;
    }
    std::vector<std::string> out;
    std::string token;
    // A token is kept only as lowercase letters followed by one tone digit 1–5. So "hao3" is kept,
    // but "Ni3" (capital letter), "a" (no tone) and "2013" (digits before the tone) are dropped.
    const auto flush = [&] {
        if (token.size() >= 2 && token.back() >= '1' && token.back() <= '5' &&
            std::all_of(token.begin(), token.end() - 1,
                        [](char c) { return c >= 'a' && c <= 'z'; })) {
            out.push_back(token);
        }
        token.clear();
    };
    for (char c : reading) {
        // Only ASCII letters and digits build a token; spaces and every byte of Chinese
        // punctuation end it.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            token.push_back(c);
        } else {
            flush();
        }
    }
    // Keeps a syllable that ends the text with no separator after it.
    flush();
    return out;
}

// How many of `expected` appear in `got` in order (positions when the
// counts agree, else the longest common subsequence).
std::size_t Matching(const std::vector<std::string>& expected,
                     const std::vector<std::string>& got) {
    // With equal counts, a wrong syllable costs exactly one. With unequal counts, the subsequence
    // keeps one inserted or dropped syllable from shifting every later one: expected a1 b2 c3
    // against got a1 x4 b2 c3 scores 3.
    if (expected.size() == got.size()) {
        std::size_t right = 0;
        for (std::size_t i = 0; i < got.size(); ++i) right += expected[i] == got[i];
        return right;
    }
    // Two rolling rows keep memory linear in the length of got. Column 0 stays 0 throughout. After
    // each swap, previous holds the row for the expected syllables seen so far.
    std::vector<std::size_t> row(got.size() + 1, 0), previous(got.size() + 1, 0);
    for (const std::string& e : expected) {
        for (std::size_t j = 1; j <= got.size(); ++j) {
            row[j] = e == got[j - 1] ? previous[j - 1] + 1 : std::max(row[j - 1], previous[j]);
        }
        std::swap(row, previous);
    }
    return previous[got.size()];
}

Score ScoreOne(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
    Score score;
    score.syllables = expected.size();
    score.syllables_right = Matching(expected, got);
    score.sentences = 1;
    // A sentence counts as right only when both sequences are identical, length included.
    score.sentences_right = expected == got;
    return score;
}

// eSpeak NG's phonemes of `text`, one piece per syllable (a tone's digits
// end each), stress and pause marks dropped.
std::vector<std::string> EspeakPhonemes(const std::string& text) {
    // The text goes to eSpeak NG through a temporary file rather than the command line, so it
    // needs no shell quoting; mkstemp fills in the X's of path in place.
    char path[] = "/tmp/orvane-mandarin-score.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    // After a short write, eSpeak NG is not run and the result is an empty list; the temporary
    // file is still unlinked below.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    std::string phonemes;
    if (written) {
        const std::string command =
            std::string("ALSA_CONFIG_PATH=/dev/null espeak-ng -q -x -v cmn-latn-pinyin -f ") + path;
        // pclose as the deleter closes the pipe on every path. If popen fails, the pointer is null
        // and the read loop never runs.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::array<char, 4096> buffer;
        std::size_t n;
        while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
            phonemes.append(buffer.data(), n);
        }
    }
    unlink(path);
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < phonemes.size(); ++i) {
        const char c = phonemes[i];
        // Stress, pause, separator and length marks are dropped and never split a piece.
        if (c == '\'' || c == ',' || c == '_' || c == '|' || c == ' ' || c == '\n' || c == ':') {
            continue;
        }
        piece.push_back(c);
        const bool digit = c >= '0' && c <= '9';
        const bool next_digit =
            i + 1 < phonemes.size() && phonemes[i + 1] >= '0' && phonemes[i + 1] <= '9';
        // A piece closes only at the last digit of a run, so multi-digit tones stay whole:
        // "ab35cd5" gives "ab35" and "cd5".
        if (digit && !next_digit) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    // Trailing phonemes with no tone digit still count as one piece.
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// A zero total prints 0.0 instead of dividing by zero; 3 of 4 prints " 75.0%".
std::string Percent(std::size_t part, std::size_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.1f%%", whole ? 100.0 * part / whole : 0.0);
    return text;
}

// std::map prints categories in sorted order, and the "all" row sums every category through Add.
void PrintTable(const char* who, const std::map<std::string, Score>& scores) {
    std::printf("\n%s\n%-12s %10s %9s %10s %9s\n", who, "category", "syllables", "right",
                "sentences", "right");
    Score total;
    for (const auto& [category, score] : scores) {
        std::printf("%-12s %4zu/%-5zu %9s %4zu/%-5zu %9s\n", category.c_str(),
                    score.syllables_right, score.syllables,
                    Percent(score.syllables_right, score.syllables).c_str(), score.sentences_right,
                    score.sentences, Percent(score.sentences_right, score.sentences).c_str());
        total.Add(score);
    }
    std::printf("%-12s %4zu/%-5zu %9s %4zu/%-5zu %9s\n", "all", total.syllables_right,
                total.syllables, Percent(total.syllables_right, total.syllables).c_str(),
                total.sentences_right, total.sentences,
                Percent(total.sentences_right, total.sentences).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --show is honoured only as the first argument, while --espeak may appear anywhere.
    const bool show = !args.empty() && args[0] == "--show";
    if (show) args.erase(args.begin());
    const bool espeak = std::find(args.begin(), args.end(), "--espeak") != args.end();
    // The erase–remove step drops every copy of --espeak, so the positional arguments are what
    // remain.
    args.erase(std::remove(args.begin(), args.end(), "--espeak"), args.end());
    // Bad usage exits with 2, distinct from the 1 for a sentence file that yields nothing.
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: orvane_mandarin_score [--show] SENTENCES.tsv USER_READINGS "
                     "[PINYIN_PRO_LINES] [--espeak]\n");
        return 2;
    }
    const std::vector<Sentence> sentences = ReadSentences(args[0]);
    if (sentences.empty()) {
        std::fprintf(stderr, "no sentences in %s\n", args[0].c_str());
        return 1;
    }
    // User readings are loaded once; the reader built from them is used only for sentences of
    // category "user".
    const auto user = orvane::mandarin::LoadUserReadings(args[1]);
    const MandarinReader plain;
    const MandarinReader with_user(user);

    std::map<std::string, Score> ours, pinyin_pro, espeak_raw, espeak_ours;
    std::vector<std::string> pinyin_pro_lines;
    // pinyin-pro lines are matched to sentences by position, so a shorter file leaves later
    // sentences out of its table only.
    if (args.size() > 2) {
        std::ifstream file(args[2]);
        for (std::string line; std::getline(file, line);) pinyin_pro_lines.push_back(line);
    }
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const Sentence& s = sentences[i];
        const std::vector<std::string> expected = Syllables(s.expected);
        const MandarinReader& reader = s.category == "user" ? with_user : plain;
        const std::string reading = reader.ToPinyin(s.text);
        const Score score = ScoreOne(expected, Syllables(reading));
        ours[s.category].Add(score);
        // In --show mode, only sentences not wholly right are printed, with both readings for
        // comparison.
        if (show && score.sentences_right == 0) {
            std::printf("%s\t%s\n  expected %s\n  got      %s\n", s.category.c_str(),
                        s.text.c_str(), s.expected.c_str(), reading.c_str());
        }
        if (i < pinyin_pro_lines.size()) {
            pinyin_pro[s.category].Add(ScoreOne(expected, Syllables(pinyin_pro_lines[i])));
        }
        if (espeak) {
            // The expected pinyin read by eSpeak NG is the reference. The raw text and our
            // ToSpeech output are each scored against it, so both measure what is heard.
            const std::vector<std::string> wanted = EspeakPhonemes(s.expected);
            espeak_raw[s.category].Add(ScoreOne(wanted, EspeakPhonemes(s.text)));
            espeak_ours[s.category].Add(ScoreOne(wanted, EspeakPhonemes(reader.ToSpeech(s.text))));
        }
    }
    // --show prints only misreadings and skips every table.
    if (show) return 0;
    std::printf(
        "Mandarin readings of %zu sentences of our own (targets: >= 99%% of syllables, "
        ">= 98%% per category, >= 90%% of sentences)\n",
        sentences.size());
    PrintTable("Orvane's reader:", ours);
    // This table appears only when at least one pinyin-pro line was scored.
    if (!pinyin_pro.empty())
        PrintTable("pinyin-pro (its own segmenter and dictionary):", pinyin_pro);
    if (espeak) {
        PrintTable("eSpeak NG on the raw text (its phonemes per syllable):", espeak_raw);
        PrintTable("eSpeak NG on our ToSpeech output (its phonemes per syllable):", espeak_ours);
    }
    return 0;
}
