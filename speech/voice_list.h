// The voice list: every voice of the engine whose description can be read,
// shown by that description, and the hand-over of the selected voice to the
// voice engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "speech/speech_engine.h"
#include "speech/status.h"
#include "speech/task_allocator.h"
#include "speech/ui_language.h"

namespace orvane {

// What the voice list needs of a list control. The control keeps its entries
// sorted by text and moves its selection with the selected entry.
class IVoiceListControl {
  public:
    static constexpr int kError = -1;       // the entry could not be added
    static constexpr int kErrorSpace = -2;  // no room for the entry
    static constexpr int kNoSelection = -1;

    virtual ~IVoiceListControl() = default;

    // Index of the new entry, or kError / kErrorSpace.
    virtual int AddString(std::u16string_view text) = 0;
    // The entry keeps this one token reference for as long as it exists.
    virtual void SetItemToken(int index, std::shared_ptr<ISpObjectToken> token) = 0;
    virtual std::shared_ptr<ISpObjectToken> ItemToken(int index) const = 0;
    virtual void SetCurSel(int index) = 0;
    // kNoSelection when nothing is selected.
    virtual int GetCurSel() const = 0;
};

// Creates a category object with the given id; on failure nothing is returned.
HRESULT GetCategory(const char16_t* categoryId, bool createIfNotExist,
                    std::shared_ptr<ISpObjectTokenCategory>* category);

// The value named by the language id in lower-case hex ("409", "804"), or
// the token's default value when that one is absent. The text is
// task-allocated.
HRESULT GetDescription(ISpObjectToken& token, LANGID language, TaskMemPtr<char16_t>* description);

// Adds one entry per voice whose description can be read and selects the
// first one added. The status is that of the last voice; SPERR_NO_MORE_ITEMS
// when the voices cannot be listed at all.
HRESULT FillVoiceList(IVoiceListControl& list);

// Makes the selected entry's voice (null when nothing is selected) the
// engine's voice, dropping queued speech first. Nothing is sent when the
// engine already holds that very token object.
HRESULT ChangeVoice(const IVoiceListControl& list, ISpVoice& engine);

}  // namespace orvane
