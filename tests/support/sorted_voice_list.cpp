/*
 * Keeps the entries sorted by text: each AddString call is counted, may answer a scripted refusal
 * code, and otherwise inserts its text and shifts the selection so it stays on the same entry.
 */
#include "tests/support/sorted_voice_list.h"

#include <algorithm>

namespace orvane::scripted {

int SortedVoiceList::AddString(std::u16string_view text) {
    ++adds_;
    // The count rises before the check, so refused calls still use up their number.
    if (auto refusal = refusals_.find(adds_); refusal != refusals_.end()) return refusal->second;
    // After any equal texts, as a sorted list box places them.
    auto place = std::upper_bound(entries_.begin(), entries_.end(), text,
                                  [](std::u16string_view t, const Entry& e) { return t < e.text; });
    const int index = static_cast<int>(place - entries_.begin());
    entries_.insert(place, Entry{std::u16string(text), nullptr});
    // An insert at or before the selected index pushes that entry down, e.g. selection 2, insert
    // at 2 gives selection 3.
    if (selection_ != kNoSelection && index <= selection_) ++selection_;
    return index;
}

void SortedVoiceList::SetItemToken(int index, std::shared_ptr<ISpObjectToken> token) {
    if (index >= 0 && index < static_cast<int>(entries_.size())) {
        entries_[index].token = std::move(token);
    }
}

std::shared_ptr<ISpObjectToken> SortedVoiceList::ItemToken(int index) const {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return nullptr;
    return entries_[index].token;
}

void SortedVoiceList::SetCurSel(int index) {
    // Any out-of-range index, negative included, clears the selection.
    selection_ = index >= 0 && index < static_cast<int>(entries_.size()) ? index : kNoSelection;
}

int SortedVoiceList::GetCurSel() const { return selection_; }

std::vector<std::u16string> SortedVoiceList::Texts() const {
    std::vector<std::u16string> texts;
    for (const Entry& entry : entries_) texts.push_back(entry.text);
    return texts;
}

}  // namespace orvane::scripted
