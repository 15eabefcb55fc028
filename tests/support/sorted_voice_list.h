// A plain in-memory voice list: entries kept sorted by text (code-unit order),
// the selection moving with its entry, and additions that can be refused.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "speech/voice_list.h"

namespace orvane::scripted {

class SortedVoiceList : public IVoiceListControl {
  public:
    struct Entry {
        std::u16string text;
        std::shared_ptr<ISpObjectToken> token;
    };

    int AddString(std::u16string_view text) override;
    void SetItemToken(int index, std::shared_ptr<ISpObjectToken> token) override;
    std::shared_ptr<ISpObjectToken> ItemToken(int index) const override;
    void SetCurSel(int index) override;
    int GetCurSel() const override;

    // The n-th AddString (from 1) answers `code` (kError or kErrorSpace) and adds nothing.
    void RefuseAdd(int n, int code) { refusals_[n] = code; }

    const std::vector<Entry>& Entries() const { return entries_; }
    std::vector<std::u16string> Texts() const;
    int AddCount() const { return adds_; }

  private:
    std::vector<Entry> entries_;
    std::map<int, int> refusals_;
    int selection_ = kNoSelection;
    int adds_ = 0;
};

}  // namespace orvane::scripted
