/*
 * Fits SortedComboBox to IVoiceListControl: strings go in as QString, and each entry's voice token
 * is stored as a shared_ptr in the item's QVariant data, which the header's Q_DECLARE_METATYPE
 * allows.
 */
#include "ui/voice_combo_list.h"

#include <QString>
#include <QVariant>

#include "ui/sorted_combo_box.h"
#include "ui/utf16_text.h"

namespace orvane::ui {

int VoiceComboList::AddString(std::u16string_view text) {
    return m_combo.AddString(ToQString(text));
}

void VoiceComboList::SetItemToken(int index, std::shared_ptr<ISpObjectToken> token) {
    m_combo.setItemData(index, QVariant::fromValue(std::move(token)));
}

std::shared_ptr<ISpObjectToken> VoiceComboList::ItemToken(int index) const {
    // An index outside the list gives null instead of reading item data.
    if (index < 0 || index >= m_combo.count()) return nullptr;
    return m_combo.itemData(index).value<std::shared_ptr<ISpObjectToken>>();
}

void VoiceComboList::SetCurSel(int index) { m_combo.SetCurSel(index); }

int VoiceComboList::GetCurSel() const { return m_combo.GetCurSel(); }

}  // namespace orvane::ui
