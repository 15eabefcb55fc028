// Cuts a long text into pieces that eSpeak NG can render one at a time (and
// different helpers side by side) with the sound of the whole: a piece ends
// at a sentence or paragraph end, else at a clause end, never inside a word.
// The pause a piece ends with is the one the whole text has there. The cutter
// walks the caller's text lazily and copies nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::espeak {

// [begin, end) in UTF-16 units of the text.
struct TextPiece {
    std::size_t begin = 0;
    std::size_t end = 0;

    // The piece stops inside a sentence (no sentence or clause end was in
    // reach): it is said without the pause that ends a text, as the whole
    // text runs on there.
    bool insideSentence = false;

    std::size_t Size() const { return end - begin; }
};

struct PieceLimits {
    // Where a piece starts looking for its end, in units of spoken weight
    // (an ideograph weighs as much as a few letters: it is a syllable).
    std::size_t target = 1536;  // about 90 s of speech
    // How far past the target a sentence end is looked for before a clause
    // end, then a line break, and then a space, will do.
    std::size_t reach = 8192;
};

class PieceCutter {
  public:
    explicit PieceCutter(std::u16string_view text, PieceLimits limits = {});

    // The next piece; false once the text is used up. Pieces cover the text
    // without gaps; whitespace after an end stays with the piece it follows.
    bool Next(TextPiece* piece);

    // Units of the text handed out so far.
    std::size_t Position() const { return position_; }

  private:
    TextPiece FindEnd(std::size_t from) const;
    std::size_t AfterTarget(std::size_t from) const;
    std::size_t StrongEndAt(std::size_t at) const;
    std::size_t ClauseEndAt(std::size_t at) const;
    std::size_t CutAfterMark(std::size_t afterMark) const;
    bool IsPlainCut(std::size_t afterMark) const;
    bool ParagraphBreakIn(std::size_t from, std::size_t to) const;
    std::size_t SkipSpaces(std::size_t at) const;
    std::size_t SkipClosers(std::size_t at) const;

    std::u16string_view text_;
    PieceLimits limits_;
    std::size_t position_ = 0;
};

}  // namespace orvane::espeak
