// Where a long text is cut for rendering side by side.
#include "speech/espeak/text_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::espeak {
namespace {

// Collects the pieces and checks the cutter's contract along the way. Each piece starts where the
// one before ended and is not empty. Together they cover the text exactly, and Position is at the
// text's end once Next returns false.
std::vector<std::u16string> Cut(std::u16string_view text, PieceLimits limits) {
    std::vector<std::u16string> pieces;
    PieceCutter cutter(text, limits);
    TextPiece piece;
    std::size_t expectedBegin = 0;
    while (cutter.Next(&piece)) {
        EXPECT_EQ(piece.begin, expectedBegin) << "pieces leave no gap";
        EXPECT_GT(piece.end, piece.begin);
        expectedBegin = piece.end;
        pieces.emplace_back(text.substr(piece.begin, piece.Size()));
    }
    EXPECT_EQ(expectedBegin, text.size()) << "pieces cover the text";
    EXPECT_EQ(cutter.Position(), text.size());
    return pieces;
}

struct CutCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> pieces;
};

// target 10 units: a piece looks for its end from its 10th unit on.
const PieceLimits kSmall{10, 40};

// Each case gives the exact pieces expected under kSmall, and the case name labels a failure
// through SCOPED_TRACE. In the first case, "One two three. " is 15 units long: the cut falls at
// the first sentence end after unit 10, and the space after it stays in that piece.
std::vector<CutCase> CutCases() {
    return {
        {"full stops with spaces after them",
         u"One two three. Four five six. Seven.",
         {u"One two three. ", u"Four five six. ", u"Seven."}},
        {"question and exclamation marks",
         u"Is it really so? Yes it is indeed! Good.",
         {u"Is it really so? ", u"Yes it is indeed! ", u"Good."}},
        {"a decimal point and an abbreviation before a lowercase word go on",
         u"It costs 3.50 dollars, e.g. at noon. Next one.",
         {u"It costs 3.50 dollars, e.g. at noon. ", u"Next one."}},
        {"closing quotes and brackets start the next piece",
         u"He said \"stop it now.\" Then (she left!) He went.",
         {u"He said \"stop it now.", u"\" Then (she left!", u") He went."}},
        {"before a paragraph break they stay",
         u"He said \"stop it now.\"\n\n\"Then left.\"",
         {u"He said \"stop it now.\"\n\n", u"\"Then left.\""}},
        {"Chinese sentence ends need no space",
         u"床前明月光疑是地上霜。举头望明月低头思故乡！你好吗？好；走吧",
         {u"床前明月光疑是地上霜。", u"举头望明月低头思故乡！", u"你好吗？", u"好；走吧"}},
        {"a closing corner bracket starts the next piece",
         u"他说「我们走吧。」然后我们走了很远很远的路。",
         {u"他说「我们走吧。", u"」然后我们走了很远很远的路。"}},
        {"a blank line ends a paragraph",
         u"first paragraph here\n\nsecond paragraph",
         {u"first paragraph here\n\n", u"second paragraph"}},
        {"a sentence end is preferred to an earlier line break",
         u"a line that wraps\nin the middle. Then more",
         {u"a line that wraps\nin the middle. ", u"Then more"}},
        {"a line break serves where no sentence ends",
         u"a line that wraps\nand goes on and on and on and on and on without end",
         {u"a line that wraps\n", u"and goes on ", u"and on and on and on and on without end"}},
        {"a space serves where there is neither",
         u"words and words and words and words and words and words and words and words",
         {u"words and words ", u"and words and ",
          u"words and words and words and words and words"}},
        {"one long word is never split",
         u"Supercalifragilisticexpialidociousandmoreandmoreandmoreandmoreandmore end",
         {u"Supercalifragilisticexpialidociousandmoreandmoreandmoreandmoreandmore ", u"end"}},
        {"spaces after an end stay with the piece before",
         u"First sentence.   \n  Second sentence.",
         {u"First sentence.   \n  ", u"Second sentence."}},
        {"a short text is one piece", u"Hello.", {u"Hello."}},
        {"an empty text has no piece", u"", {}},
    };
}

TEST(PieceCutter, CutsAtSentenceAndParagraphEndsOnly) {
    for (const CutCase& cut : CutCases()) {
        SCOPED_TRACE(cut.name);
        EXPECT_EQ(Cut(cut.text, kSmall), cut.pieces);
    }
}

// No sentence end within 10 units past the target.
const PieceLimits kShortReach{10, 10};

// With a reach equal to the target, no sentence end is found in time. The cutter then takes a
// clause end (a comma, a Chinese comma or enumeration mark, or a colon) before it falls back to a
// line break or a space.
TEST(PieceCutter, WithoutASentenceEndInReachCutsAtAClauseEndFirst) {
    const CutCase cases[] = {
        {"a clause end is preferred to a line break",
         u"a line that\nwraps, and goes on and on",
         {u"a line that\nwraps, ", u"and goes on and on"}},
        {"closers after a clause end start the next piece",
         u"\"Wait for me,\" he said and said",
         {u"\"Wait for me,", u"\" he said and said"}},
        {"Chinese clause ends need no space",
         u"床前明月光，疑是地上霜、举头望明月：低头",
         {u"床前明月光，", u"疑是地上霜、", u"举头望明月：低头"}},
        {"a comma in a number and a colon in a time are no clause end",
         u"it is at 10:30 with 1,000 words",
         {u"it is at 10:30 ", u"with 1,000 words"}},
    };
    for (const CutCase& cut : cases) {
        SCOPED_TRACE(cut.name);
        EXPECT_EQ(Cut(cut.text, kShortReach), cut.pieces);
    }
}

// In the first text the unquoted end "six." is chosen over the earlier "four.\"" inside quotes. In
// the second text the first end, "four.", is taken, and the quoted sentence starts the next piece.
TEST(PieceCutter, PrefersASentenceEndWithoutQuotesNearby) {
    const PieceLimits limits{10, 100};
    EXPECT_EQ(Cut(u"One two three \"four.\" Five six. Seven eight nine ten.", limits),
              (std::vector<std::u16string>{u"One two three \"four.\" Five six. ",
                                           u"Seven eight nine ten."}));
    EXPECT_EQ(Cut(u"One two three four. \"Five six.\" Seven eight nine ten.", limits),
              (std::vector<std::u16string>{u"One two three four. ",
                                           u"\"Five six.\" Seven eight nine ten."}))
        << "with none in reach, the first end";
}

// Only a cut inside a sentence drops the pause a text ends with.
TEST(PieceCutter, MarksPiecesThatStopInsideASentence) {
    struct Case {
        std::u16string text;
        std::vector<bool> inside;
    };
    // Pieces cut at a line break or a space are inside a sentence. Pieces ending at a sentence or
    // clause end, and each last piece, are not. In the fifth case the cuts fall at the comma, then
    // at a space, then at the end.
    const Case cases[] = {
        {u"One two three. Four five six. Seven.", {false, false, false}},
        {u"words on a line\nand words on and on", {true, false}},
        {u"words and words and words and words", {true, false}},
        {u"words and words, and words and words", {false, false}},
        {u"words and words, and words and words and words", {false, true, false}},
    };
    for (const Case& c : cases) {
        PieceCutter cutter(c.text, kShortReach);
        std::vector<bool> inside;
        for (TextPiece piece; cutter.Next(&piece);) inside.push_back(piece.insideSentence);
        EXPECT_EQ(inside, c.inside) << std::string(c.text.begin(), c.text.end());
    }
}

// Each ideograph counts for more than one unit toward the target, so "一二三。" already ends past 10
// and every sentence becomes its own piece.
TEST(PieceCutter, IdeographsWeighMoreThanLetters) {
    // Ten letters reach the target; ten ideographs are past it after three.
    EXPECT_EQ(Cut(u"一二三。四五六。七八九。", kSmall),
              (std::vector<std::u16string>{u"一二三。", u"四五六。", u"七八九。"}));
}

TEST(PieceCutter, LongTextGetsPiecesNearTheTarget) {
    std::u16string text;
    // Each sentence is 45 units long. The first end past a target of 1000 comes after 23 sentences
    // (1035 units), so the 90000 units give about 86 pieces.
    for (int i = 0; i < 2000; ++i) text += u"The quick brown fox jumps over the lazy dog. ";
    const PieceLimits limits{1000, 8000};
    const auto pieces = Cut(text, limits);
    ASSERT_GT(pieces.size(), 80u);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_GE(pieces[i].size(), limits.target);
        EXPECT_LT(pieces[i].size(), limits.target + 50);
        EXPECT_TRUE(pieces[i].ends_with(u"dog. "));
    }
}

TEST(PieceCutter, SurrogatePairsAndMarksNeverStartAPiece) {
    // Emoji are surrogate pairs; the cut comes only after a space.
    std::u16string text;
    for (int i = 0; i < 50; ++i) text += u"\U0001F600\U0001F600 ";
    for (const auto& piece : Cut(text, kSmall)) {
        // 0xDC00 to 0xDFFF is the low-surrogate range; a piece starting there would have split an
        // emoji's pair.
        EXPECT_FALSE(piece.front() >= 0xDC00 && piece.front() <= 0xDFFF);
        EXPECT_EQ(piece.back(), u' ');
    }
}

}  // namespace
}  // namespace orvane::espeak
