#include "speech/espeak/text_pieces.h"

namespace orvane::espeak {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// A syllable of Chinese, Japanese or Korean takes about as long to say as
// four letters of English.
constexpr std::size_t kSyllableWeight = 4;

bool IsSyllabic(char16_t unit) {
    return (unit >= 0x3040 && unit <= 0x30FF) || (unit >= 0x3400 && unit <= 0x9FFF) ||
           (unit >= 0xAC00 && unit <= 0xD7AF) || (unit >= 0xF900 && unit <= 0xFAFF);
}

bool IsSpace(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == 0x3000 ||
           unit == 0x2028 || unit == 0x2029;
}

bool IsLineBreak(char16_t unit) { return unit == u'\n' || unit == 0x2028 || unit == 0x2029; }

// Quotes and brackets that close a sentence belong before the cut.
bool IsCloser(char16_t unit) {
    switch (unit) {
        case u'"':
        case u'\'':
        case u')':
        case u']':
        case 0x00BB:  // »
        case 0x2019:  // ’
        case 0x201D:  // ”
        case 0x300D:  // 」
        case 0x300F:  // 』
        case 0xFF09:  // ）
            return true;
        default:
            return false;
    }
}

bool IsWideEnd(char16_t unit) {
    return unit == 0x3002 || unit == 0xFF01 || unit == 0xFF1F || unit == 0xFF1B;  // 。！？；
}

bool IsLowercaseLatin(char16_t unit) { return unit >= u'a' && unit <= u'z'; }

}  // namespace

PieceCutter::PieceCutter(std::u16string_view text, PieceLimits limits)
    : text_(text), limits_(limits) {
    if (limits_.target == 0) limits_.target = 1;
}

bool PieceCutter::Next(TextPiece* piece) {
    if (position_ >= text_.size()) return false;
    const std::size_t end = FindEnd(position_);
    *piece = {position_, end};
    position_ = end;
    return true;
}

std::size_t PieceCutter::AfterTarget(std::size_t from) const {
    std::size_t weight = 0;
    while (from < text_.size() && weight < limits_.target)
        weight += IsSyllabic(text_[from++]) ? kSyllableWeight : 1;
    return from;
}

std::size_t PieceCutter::SkipSpaces(std::size_t at) const {
    while (at < text_.size() && IsSpace(text_[at])) ++at;
    return at;
}

// Where a piece may end when a sentence or paragraph ends at `at`, or kNone.
std::size_t PieceCutter::StrongEndAt(std::size_t at) const {
    const char16_t unit = text_[at];
    std::size_t after = at + 1;
    if (IsWideEnd(unit)) {
        while (after < text_.size() && IsCloser(text_[after])) ++after;
        return after;
    }
    if (unit == u'.' || unit == u'!' || unit == u'?') {
        while (after < text_.size() && IsCloser(text_[after])) ++after;
        if (after == text_.size()) return after;
        // "3.5", "e.g" and "a.m. today" go on: a full stop needs a space
        // after it and no lowercase word next.
        if (!IsSpace(text_[after])) return kNone;
        const std::size_t next = SkipSpaces(after);
        if (unit == u'.' && next < text_.size() && IsLowercaseLatin(text_[next])) return kNone;
        return after;
    }
    if (unit == 0x2029) return after;
    if (unit == u'\n') {
        // A blank line ends a paragraph.
        std::size_t next = after;
        while (next < text_.size() && (text_[next] == u' ' || text_[next] == u'\t' ||
                                       text_[next] == u'\r' || text_[next] == 0x3000))
            ++next;
        if (next < text_.size() && text_[next] == u'\n') return after;
    }
    return kNone;
}

std::size_t PieceCutter::FindEnd(std::size_t from) const {
    const std::size_t start = AfterTarget(from);
    if (start >= text_.size()) return text_.size();
    const std::size_t limit =
        start + limits_.reach < text_.size() ? start + limits_.reach : text_.size();
    // A sentence end near the target, else a line break, else any space at
    // all: pieces grow only as long as the text gives no place to cut.
    for (std::size_t at = start; at < limit; ++at)
        if (std::size_t end = StrongEndAt(at); end != kNone) return SkipSpaces(end);
    if (limit == text_.size()) return limit;  // the text's own end comes first
    for (std::size_t at = start; at < limit; ++at)
        if (IsLineBreak(text_[at])) return SkipSpaces(at + 1);
    for (std::size_t at = start; at < text_.size(); ++at) {
        if (IsSpace(text_[at])) return SkipSpaces(at + 1);
        if (std::size_t end = StrongEndAt(at); end != kNone) return SkipSpaces(end);
    }
    return text_.size();
}

}  // namespace orvane::espeak
