// How the reader treats each code point that is not a Han character.
#pragma once

namespace orvane::mandarin {

enum class TextClass {
    kHan,
    kWord,         // Latin and other letters, digits: passed through
    kPunctuation,  // kept, so the voice pauses
    kSpace,
    kNewline,
    kSkip,  // emoji, controls, U+FFFD: nothing to say
};

TextClass ClassOf(char32_t c);
// Fullwidth letters and digits as ASCII; anything else as it is.
char32_t NarrowForm(char32_t c);
// The ASCII mark the voice pauses on for Chinese punctuation (，→,), or 0.
char AsciiPunctuation(char32_t c);
// The quote or bracket the voice pauses around for a Chinese one it takes
// as part of a word (「」→“”, 【】→()), or 0.
char32_t SpokenQuote(char32_t c);
// Whether `c` is a Chinese full stop (。 and its other forms).
bool IsChineseFullStop(char32_t c);
// Opening brackets and quotes take no space after them.
bool IsOpening(char32_t c);

}  // namespace orvane::mandarin
