// Joins of a long save: a novel-like text (dialogue, quotes, brackets,
// hard-wrapped lines) is rendered in pieces side by side, as a save renders
// it, and compared with espeak-ng -w on the whole text: the lengths, and the
// silence at each join against the silence at the same place in the whole.
//
//   orvane_joins_bench OUT_DIR
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "speech/espeak/helper_pool.h"
#include "speech/espeak/voice_catalog.h"
#include "tests/tools/silences.h"

namespace {

using orvane::Failed;
using orvane::S_OK;
using orvane::espeak::HelperPool;
using orvane::espeak::HelperProcess;
using orvane::espeak::PieceOutput;
using orvane::espeak::RenderRequest;
using orvane::espeak::TextPiece;

// Used to turn sample counts into seconds and passed to CompareJoins; the pieces and espeak-ng's
// file are both taken to be at this rate.
constexpr int kRate = 22050;

// Our own words, put together in the shapes a novel's sentences have:
// speech in straight, curly and single quotes ending in . ! ? and , before
// the speaker, narration, asides in brackets.
const char* const kSpoken[] = {
    "where are you going at this hour",
    "the water is still rising",
    "hold on to the rail",
    "nobody told me the bridge was gone",
    "we should have left before the rain",
    "listen to the wheel turning",
    "it is only the wind in the reeds",
    "bring the lantern closer",
    "there is no one left at the mill",
    "then you are late",
};
const char* const kNames[] = {"the ferryman", "Mara",    "the old miller",
                              "her brother",  "the boy", "Agnes"};
const char* const kVerbs[] = {"said", "asked", "whispered", "called out", "answered", "muttered"};
const char* const kNarration[] = {
    "The lantern swung on its hook and the rope creaked in the dark.",
    "She held on, and the boat pushed out into the brown current.",
    "For a long time nobody spoke.",
    "Rain drummed on the planks, steady and cold, as it had all week.",
    "He laughed and shook his head.",
    "The river was wider than the village had ever seen it.",
    "Somewhere upstream a dog barked twice and fell silent.",
    "Mara did not answer at once.",
    "They passed the drowned orchard, where only the tops of the trees showed.",
    "The current took them sideways for a moment.",
    "At last the dark shape of the mill rose out of the water.",
    "Her hands were numb from the rope.",
};
const char* const kAsides[] = {"he had seen three floods and feared none",
                               "the water had reached the second step by then",
                               "nobody remembered who had built it", "it was nearly midnight"};

// A small generator, so the text is the same in every run.
struct Dice {
    // The fixed seed gives the same text in every run, so results compare across runs.
    std::uint32_t state = 12345;
    std::size_t Roll(std::size_t sides) {
        // Linear congruential step; unsigned arithmetic wraps modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits are used because the low bits of such a generator cycle quickly; the
        // modulo's slight bias does no harm for making text.
        return (state >> 8) % sides;
    }
};

// Only an ASCII lower-case first letter changes; an empty or already capitalised string comes back
// as given.
std::string Capitalised(std::string words) {
    if (!words.empty() && words[0] >= 'a' && words[0] <= 'z') words[0] -= 'a' - 'A';
    return words;
}

// spoken, name and verb are rolled every time, even for the narration cases that ignore them, so
// each sentence uses the same rolls before its shape is chosen.
std::string Sentence(Dice& dice) {
    const std::string spoken = Capitalised(kSpoken[dice.Roll(std::size(kSpoken))]);
    const std::string name = kNames[dice.Roll(std::size(kNames))];
    const std::string verb = kVerbs[dice.Roll(std::size(kVerbs))];
    // Eight sides for seven cases: rolls 6 and 7 both fall to the default, so plain narration
    // comes up a quarter of the time and each other shape an eighth.
    switch (dice.Roll(8)) {
        case 0:
            // Example: spoken "then you are late", name "Mara", verb "said" gives "Then you are
            // late," Mara said.
            return "\"" + spoken + ",\" " + name + " " + verb + ".";
        case 1:
            // The name follows the verb here, so it stays as the list has it.
            return "\"" + spoken + "?\" " + verb + " " + name + ".";
        case 2:
            // Only this shape capitalises the name, which opens the words after the closing quote.
            return "\xE2\x80\x9C" + spoken + "!\xE2\x80\x9D " + Capitalised(name) + " " + verb +
                   ".";
        case 3:
            return "'" + spoken + ",' " + name + " " + verb + ".";
        case 4:
            return "\"" + spoken + ".\"";
        case 5:
            // A narration sentence, then an aside in brackets whose full stop sits inside the
            // closing bracket.
            return std::string(kNarration[dice.Roll(std::size(kNarration))]) + " (" +
                   Capitalised(kAsides[dice.Roll(std::size(kAsides))]) + ".)";
        default:
            return kNarration[dice.Roll(std::size(kNarration))];
    }
}

// Paragraphs of a few sentences, wrapped at 72 columns like a text file of a
// book, a blank line between paragraphs.
std::string NovelText(std::size_t bytes) {
    Dice dice;
    std::string text;
    std::string line;
    // The size is checked only between paragraphs, so the text can run past bytes by up to one
    // paragraph.
    while (text.size() < bytes) {
        // Two to five sentences per paragraph.
        const std::size_t count = 2 + dice.Roll(4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string words = Sentence(dice);
            std::size_t start = 0;
            while (start < words.size()) {
                std::size_t end = words.find(' ', start);
                if (end == std::string::npos) end = words.size();
                const std::string word = words.substr(start, end - start);
                // A word starts a new line when a space plus the word would pass 72 columns. A
                // longer word still gets a line of its own and is never split.
                if (!line.empty() && line.size() + 1 + word.size() > 72) {
                    text += line + "\n";
                    line.clear();
                }
                line += (line.empty() ? "" : " ") + word;
                // Sentences split at single spaces; at the last word, end equals the size, so
                // start passes it and the loop ends.
                start = end + 1;
            }
        }
        // The paragraph's last line, then a blank line; the next paragraph starts from an empty
        // line.
        text += line + "\n\n";
        line.clear();
    }
    return text;
}

std::vector<std::int16_t> ReadSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    // Sized by the header's frame count, then trimmed to what was actually read; a file that fails
    // to open gives an empty vector.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames));
    samples.resize(static_cast<std::size_t>(sf_readf_short(file, samples.data(), info.frames)));
    sf_close(file);
    return samples;
}

// Renders `text` through the pool; the sound of each piece.
std::vector<std::vector<std::int16_t>> RenderPieces(HelperPool& pool, std::u16string_view text,
                                                    orvane::espeak::PieceLimits limits,
                                                    std::vector<TextPiece>* places) {
    std::vector<std::vector<std::int16_t>> pieces;
    // Holds the current piece's samples: the first callback appends to it. The second moves it
    // into pieces when a piece ends, then clears it, since a moved-from vector's contents are
    // unspecified.
    std::vector<std::int16_t> pending;
    RenderRequest request;
    request.text = text;
    request.voice = "gmw/en-US";
    // As many helpers as AvailableCores reports.
    request.helpers = orvane::espeak::AvailableCores();
    request.pieces = limits;
    PieceOutput output{[&](std::int16_t* samples, std::size_t count) {
                           pending.insert(pending.end(), samples, samples + count);
                           return S_OK;
                       },
                       [&](const TextPiece& piece) {
                           if (places != nullptr) places->push_back(piece);
                           pieces.push_back(std::move(pending));
                           pending.clear();
                           return S_OK;
                       }};
    // The third argument always answers false. A failed render returns an empty list: main then
    // stops, and JoinAround returns a default JoinSilence.
    if (Failed(pool.Render(request, output, [] { return false; }))) return {};
    return pieces;
}

// Both limits are so large that a span of a few hundred characters should come back as one piece;
// JoinAround checks that it did.
constexpr orvane::espeak::PieceLimits kWhole{1u << 30, 1u << 30};

// The silence at a join next to the whole's there: the text around the join
// (about 200 characters each side, from word to word) is rendered in one
// piece and in the two pieces the join makes.
orvane::testing::JoinSilence JoinAround(HelperPool& pool, std::u16string_view text,
                                        std::size_t join) {
    // Example: a join at 1,000 starts the span at 800, then steps back to just after the previous
    // space or newline so no word is cut. A join at 150 starts at 0.
    std::size_t begin = join > 200 ? join - 200 : 0;
    while (begin > 0 && text[begin - 1] != u' ' && text[begin - 1] != u'\n') --begin;
    // The end moves forward to the next space or newline, or stops at the text's end.
    std::size_t end = std::min(text.size(), join + 200);
    while (end < text.size() && text[end] != u' ' && text[end] != u'\n') ++end;
    const auto whole = RenderPieces(pool, text.substr(begin, end - begin), kWhole, nullptr);
    auto halves = RenderPieces(pool, text.substr(begin, join - begin), kWhole, nullptr);
    const auto after = RenderPieces(pool, text.substr(join, end - join), kWhole, nullptr);
    // A failed render, or one split into more than one piece, leaves the join unmeasured. So does
    // CompareJoins finding any count of joins but one; both give a default JoinSilence.
    if (whole.size() != 1 || halves.size() != 1 || after.size() != 1) return {};
    // The part after the join goes second, so the list holds two pieces with one join between
    // them, as in the save.
    halves.push_back(after[0]);
    const auto joins = orvane::testing::CompareJoins(halves, whole[0], kRate);
    return joins.size() == 1 ? joins[0] : orvane::testing::JoinSilence{};
}

}  // namespace

int main(int argc, char** argv) {
    // --each also prints every join's measurement with the text around it.
    const bool each = argc == 3 && std::string(argv[2]) == "--each";
    if (argc != 2 && !each) {
        std::fprintf(stderr, "usage: %s OUT_DIR [--each]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // About 100 KiB of text, written to disk because espeak-ng reads it from there.
    const std::string text = NovelText(100 * 1024);
    std::ofstream(dir + "/novel.txt", std::ios::binary) << text;
    const std::u16string wide = orvane::espeak::Utf8ToUtf16(text);

    HelperPool pool(HelperProcess::Start, orvane::espeak::HelperTimeoutMs());
    std::vector<TextPiece> places;
    // Default limits cut the pieces as a save would; places gets each piece's text position, in
    // order.
    const auto pieces = RenderPieces(pool, wide, {}, &places);
    if (pieces.empty()) {
        std::fprintf(stderr, "the render failed\n");
        return 1;
    }
    const std::string reference = dir + "/whole.wav";
    const std::string command = "espeak-ng -v gmw/en-US -s 175 -w '" + reference + "' -f '" + dir +
                                "/novel.txt' >/dev/null 2>&1";
    // If espeak-ng fails, the program exits with 1 and prints no message.
    if (std::system(command.c_str()) != 0) return 1;
    const std::vector<std::int16_t> whole = ReadSamples(reference);

    std::size_t samples = 0;
    for (const auto& piece : pieces) samples += piece.size();
    std::size_t insideSentence = 0;
    double worst = 0;
    std::size_t matched = 0;
    // Joins lie between consecutive pieces, so the last place's end is not one: n pieces give n-1
    // joins.
    for (std::size_t i = 0; i + 1 < places.size(); ++i) {
        // The last piece's insideSentence is never added.
        insideSentence += places[i].insideSentence;
        const auto join = JoinAround(pool, wide, places[i].end);
        if (each) {
            std::string around;
            for (std::size_t k = places[i].end - 12; k < places[i].end + 8; ++k) {
                if (k == places[i].end) around += '|';
                // Shows twelve characters before the join and eight after. '|' marks the join,
                // newlines show as '/', and characters past ASCII as '~'.
                around += wide[k] == u'\n' ? '/' : wide[k] < 128 ? char(wide[k]) : '~';
            }
            std::printf("  join %2zu: %7.1f ms, whole %7.1f ms%s  %s\n", i, join.piecesMs,
                        join.wholeMs, join.matched ? "" : " (unmatched)", around.c_str());
        }
        // Unmatched joins count toward neither matched nor worst; they show only in the total
        // printed below.
        if (!join.matched) continue;
        ++matched;
        // The largest absolute difference in ms between a join's silence in the pieces and in the
        // whole, over matched joins only.
        worst = std::max(worst, std::abs(join.piecesMs - join.wholeMs));
    }
    std::printf("novel-like text, %zu KB, en-US: %zu pieces (%zu cut inside a sentence)\n",
                text.size() / 1024, pieces.size(), insideSentence);
    // Example: 300.0 s saved against 299.0 s from espeak-ng prints +0.3344 %.
    std::printf("  saved %.3f s, espeak-ng -w %.3f s: %+.4f %%\n", double(samples) / kRate,
                double(whole.size()) / kRate,
                100.0 * (double(samples) - double(whole.size())) / double(whole.size()));
    std::printf(
        "  joins: %zu of %zu found in the text around them said at once; worst silence "
        "difference %.1f ms\n",
        matched, places.size() - 1, worst);
    return 0;
}
