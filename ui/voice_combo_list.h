// The voice list as the voice-list logic sees it, on top of the window's
// sorted combo box: each entry carries one reference to its voice token.
#pragma once

#include <QMetaType>
#include <memory>

#include "speech/voice_list.h"

namespace orvane::ui {

class SortedComboBox;

class VoiceComboList final : public IVoiceListControl {
  public:
    explicit VoiceComboList(SortedComboBox& combo) : m_combo(combo) {}

    int AddString(std::u16string_view text) override;
    void SetItemToken(int index, std::shared_ptr<ISpObjectToken> token) override;
    std::shared_ptr<ISpObjectToken> ItemToken(int index) const override;
    void SetCurSel(int index) override;
    int GetCurSel() const override;

  private:
    SortedComboBox& m_combo;
};

}  // namespace orvane::ui

Q_DECLARE_METATYPE(std::shared_ptr<orvane::ISpObjectToken>)
