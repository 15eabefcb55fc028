#include "speech/espeak/text_pieces.h"

#include <algorithm>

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

// Quotes and brackets that close a sentence or a clause.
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

bool IsOpener(char16_t unit) {
    switch (unit) {
        case u'"':
        case u'\'':
        case u'(':
        case u'[':
        case 0x00AB:  // «
        case 0x2018:  // ‘
        case 0x201C:  // “
        case 0x300A:  // 《
        case 0x300C:  // 「
        case 0x300E:  // 『
        case 0x3010:  // 【
        case 0xFF08:  // （
            return true;
        default:
            return false;
    }
}

bool IsWideEnd(char16_t unit) {
    return unit == 0x3002 || unit == 0xFF01 || unit == 0xFF1F || unit == 0xFF1B;  // 。！？；
}

bool IsWideClauseEnd(char16_t unit) {
    return unit == 0xFF0C || unit == 0xFF1A || unit == 0x3001;  // ，：、
}

bool IsClauseEnd(char16_t unit) { return unit == u',' || unit == u';' || unit == u':'; }

bool IsLowercaseLatin(char16_t unit) { return unit >= u'a' && unit <= u'z'; }

}  // namespace

PieceCutter::PieceCutter(std::u16string_view text, PieceLimits limits)
    : text_(text), limits_(limits) {
    if (limits_.target == 0) limits_.target = 1;
}

bool PieceCutter::Next(TextPiece* piece) {
    if (position_ >= text_.size()) return false;
    *piece = FindEnd(position_);
    position_ = piece->end;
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

std::size_t PieceCutter::SkipClosers(std::size_t at) const {
    while (at < text_.size() && IsCloser(text_[at])) ++at;
    return at;
}

bool PieceCutter::ParagraphBreakIn(std::size_t from, std::size_t to) const {
    int lineBreaks = 0;
    for (std::size_t at = from; at < to; ++at) {
        if (text_[at] == 0x2029) return true;
        lineBreaks += text_[at] == u'\n';
    }
    return lineBreaks >= 2;
}

// Where the mark of a sentence or paragraph end at `at` ends, or kNone.
std::size_t PieceCutter::StrongEndAt(std::size_t at) const {
    const char16_t unit = text_[at];
    const std::size_t after = at + 1;
    if (IsWideEnd(unit)) return after;
    if (unit == u'.' || unit == u'!' || unit == u'?') {
        const std::size_t closed = SkipClosers(after);
        if (closed == text_.size()) return after;
        // "3.5", "e.g" and "a.m. today" go on: a full stop needs a space
        // after it and no lowercase word next.
        if (!IsSpace(text_[closed])) return kNone;
        const std::size_t next = SkipSpaces(closed);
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

// Where the mark of a clause end at `at` ends, or kNone: "1,000" and
// "10:30" go on.
std::size_t PieceCutter::ClauseEndAt(std::size_t at) const {
    const char16_t unit = text_[at];
    const std::size_t after = at + 1;
    if (IsWideClauseEnd(unit)) return after;
    if (!IsClauseEnd(unit)) return kNone;
    const std::size_t closed = SkipClosers(after);
    return closed < text_.size() && IsSpace(text_[closed]) ? after : kNone;
}

// The cut after an end's mark. eSpeak NG pauses longer after a closing quote
// or bracket at a text's end than the whole text does there, so closers start
// the next piece; before a paragraph break they stay, as the pause is the
// same, and at the text's end nothing follows. Spaces stay with the piece
// they follow.
std::size_t PieceCutter::CutAfterMark(std::size_t afterMark) const {
    const std::size_t closed = SkipClosers(afterMark);
    const std::size_t next = SkipSpaces(closed);
    if (closed > afterMark && next < text_.size() && !ParagraphBreakIn(closed, next))
        return afterMark;
    return next;
}

// A sentence end with no quote or bracket on either side: eSpeak NG renders
// the sentences around it alone as it does in the whole text, while around
// quotes its pauses and first words depend a little on what came before.
bool PieceCutter::IsPlainCut(std::size_t afterMark) const {
    if (afterMark >= text_.size()) return true;
    if (IsCloser(text_[afterMark])) return false;
    const std::size_t next = SkipSpaces(afterMark);
    return next >= text_.size() || !IsOpener(text_[next]);
}

TextPiece PieceCutter::FindEnd(std::size_t from) const {
    const std::size_t start = AfterTarget(from);
    if (start >= text_.size()) return {from, text_.size()};
    const std::size_t limit =
        start + limits_.reach < text_.size() ? start + limits_.reach : text_.size();
    // A plain sentence end near the target, else the first sentence end,
    // else a clause end, else a line break, else any space at all: pieces
    // grow only as long as the text gives no place to cut.
    const std::size_t plainLimit = std::min(limit, start + limits_.reach / 4);
    std::size_t firstEnd = kNone;
    for (std::size_t at = start; at < limit && (firstEnd == kNone || at < plainLimit); ++at) {
        const std::size_t end = StrongEndAt(at);
        if (end == kNone) continue;
        if (IsPlainCut(end)) return {from, CutAfterMark(end)};
        if (firstEnd == kNone) firstEnd = end;
    }
    if (firstEnd != kNone) return {from, CutAfterMark(firstEnd)};
    if (limit == text_.size()) return {from, limit};  // the text's own end comes first
    for (std::size_t at = start; at < limit; ++at)
        if (std::size_t end = ClauseEndAt(at); end != kNone) return {from, CutAfterMark(end)};
    for (std::size_t at = start; at < limit; ++at)
        if (IsLineBreak(text_[at])) return {from, SkipSpaces(at + 1), true};
    for (std::size_t at = start; at < text_.size(); ++at) {
        if (std::size_t end = StrongEndAt(at); end != kNone) return {from, CutAfterMark(end)};
        if (std::size_t end = ClauseEndAt(at); end != kNone) return {from, CutAfterMark(end)};
        if (IsSpace(text_[at])) return {from, SkipSpaces(at + 1), true};
    }
    return {from, text_.size()};
}

}  // namespace orvane::espeak
