// A text rendered in pieces pauses at each join as the whole text, rendered at
// once, pauses there: after closing quotes and brackets, at clause ends, and
// where a piece has to stop inside a sentence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/espeak/helper_pool.h"
#include "tests/espeak/engine_support.h"
#include "tests/tools/silences.h"

namespace orvane::espeak {
namespace {

using orvane::testing::CompareJoins;
using orvane::testing::JoinSilence;

constexpr int kRate = 22050;
constexpr double kToleranceMs = 20;

struct Pieces {
    HRESULT status = E_FAIL;
    std::vector<TextPiece> places;
    std::vector<std::vector<std::int16_t>> sounds;
};

Pieces Render(HelperPool& pool, std::u16string_view text, const std::string& voice,
              PieceLimits limits) {
    Pieces rendered;
    std::vector<std::int16_t> pending;
    RenderRequest request;
    request.text = text;
    request.voice = voice;
    request.pieces = limits;
    PieceOutput output{[&](std::int16_t* samples, std::size_t count) {
                           pending.insert(pending.end(), samples, samples + count);
                           return S_OK;
                       },
                       [&](const TextPiece& piece) {
                           rendered.places.push_back(piece);
                           rendered.sounds.push_back(std::move(pending));
                           pending.clear();
                           return S_OK;
                       }};
    rendered.status = pool.Render(request, output, [] { return false; });
    return rendered;
}

struct JoinCase {
    const char* name;
    std::string voice;
    std::u16string first;  // where the cutter is to end the first piece
    std::u16string rest;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, PausesAsTheWholeTextDoes) {
    const JoinCase& c = GetParam();
    const std::u16string text = c.first + c.rest;
    HelperPool pool(HelperProcess::Start, HelperTimeoutMs());
    // A piece looks for its end from its first unit up to the end of `first`.
    const Pieces pieces = Render(pool, text, c.voice, {1, c.first.size()});
    const Pieces whole = Render(pool, text, c.voice, {1u << 30, 1u << 30});
    ASSERT_EQ(pieces.status, S_OK);
    ASSERT_EQ(whole.status, S_OK);
    ASSERT_EQ(pieces.places.size(), 2u);
    ASSERT_EQ(pieces.places[0].end, c.first.size()) << "the cut is where the case puts it";
    ASSERT_EQ(whole.sounds.size(), 1u);

    const std::vector<JoinSilence> joins = CompareJoins(pieces.sounds, whole.sounds[0], kRate);
    ASSERT_EQ(joins.size(), 1u);
    ASSERT_TRUE(joins[0].matched) << "the whole pauses there too";
    EXPECT_NEAR(joins[0].piecesMs, joins[0].wholeMs, kToleranceMs);
    // At a sentence or clause end, the speech before the join is the whole's,
    // sample for sample. Inside a sentence, the last words end as a text ends.
    if (pieces.places[0].insideSentence) return;
    const std::size_t spoken = pieces.sounds[0].size() - kRate / 10;
    EXPECT_TRUE(std::equal(pieces.sounds[0].begin(), pieces.sounds[0].begin() + spoken,
                           whole.sounds[0].begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Joins, JoinTest,
    ::testing::Values(
        JoinCase{"QuoteAfterAFullStop", "gmw/en-US", u"He said \"stop it now.",
                 u"\" Then he left."},
        JoinCase{"CurlyQuoteAfterAnExclamation", "gmw/en-US", u"She cried \u201Cnot again!",
                 u"\u201D And she ran."},
        JoinCase{"BracketAfterAQuestion", "gmw/en-US", u"It was late (was it not?",
                 u") We went home."},
        JoinCase{"QuoteBeforeAParagraph", "gmw/en-US", u"He said \"stop it.\"\n\n",
                 u"\"Then go.\""},
        JoinCase{"QuoteAfterAComma", "gmw/en-US", u"\"Wait for me all,", u"\" he said."},
        JoinCase{"HardWrappedLine", "gmw/en-US", u"The quick brown fox jumps over\n",
                 u"the lazy dog"},
        JoinCase{"LineSeparator", "gmw/en-US", u"The quick brown fox jumps over\u2028",
                 u"the lazy dog"},
        JoinCase{"ClauseEnd", "gmw/en-US", u"The quick brown fox jumps over, ", u"the lazy dog"},
        JoinCase{"ChineseQuote", "sit/cmn", u"他说：“我们走吧。", u"”然后他走了。"},
        JoinCase{"ChineseCornerBracket", "sit/cmn", u"他说：「我们走吧！", u"」然后走了。"},
        JoinCase{"ChineseComma", "sit/cmn", u"我们走吧，", u"然后他走了。"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::espeak
