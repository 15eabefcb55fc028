/*
 * Fills a list control with the engine's voices and hands the chosen one to the engine. Voices
 * come from the voices category's token enumerator. Each token's description, read in the user's
 * interface language or else from its default value, becomes an entry that keeps the token.
 * ChangeVoice reads that token back from the selected entry and compares it with the engine's
 * current one.
 */
#include "speech/voice_list.h"

#include <utility>

#include "speech/class_factory.h"

namespace orvane {

namespace {

constexpr std::size_t kLanguageNameUnits = 9;

// Lower-case hex without leading zeros; false when it does not fit.
bool FormatLanguageName(LANGID language, char16_t (&name)[kLanguageNameUnits]) {
    // Digits are made lowest first and then reversed: 0x0409 yields 9, 0 and 4, giving "409"; the
    // do loop writes "0" for a zero id.
    constexpr char16_t kDigits[] = u"0123456789abcdef";
    char16_t reversed[kLanguageNameUnits];
    std::size_t count = 0;
    std::uint32_t value = language;
    do {
        // One unit is always kept back for the terminator.
        if (count + 1 >= kLanguageNameUnits) return false;
        reversed[count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (std::size_t i = 0; i < count; ++i) name[i] = reversed[count - 1 - i];
    name[count] = u'\0';
    return true;
}

HRESULT ReadStringValue(ISpObjectToken& token, const char16_t* valueName,
                        TaskMemPtr<char16_t>* value) {
    char16_t* text = nullptr;
    const HRESULT status = token.GetStringValue(valueName, &text);
    value->reset(text);
    return status;
}

HRESULT EnumerateVoices(std::shared_ptr<IEnumSpObjectTokens>* voices) {
    std::shared_ptr<ISpObjectTokenCategory> category;
    HRESULT status = GetCategory(SPCAT_VOICES, false, &category);
    if (Succeeded(status)) status = category->EnumTokens(nullptr, nullptr, voices);
    return status;
}

// One voice: its description goes into the list with the token attached.
HRESULT AddVoice(IVoiceListControl& list, std::shared_ptr<ISpObjectToken> token, LANGID language,
                 bool* selected) {
    TaskMemPtr<char16_t> description;
    const HRESULT status = GetDescription(*token, language, &description);
    if (Failed(status)) return status;

    // A null description is shown as an empty entry.
    const int index = list.AddString(description.get() ? description.get() : u"");
    // kError, kErrorSpace: the entry was not added.
    if (index < 0) return E_OUTOFMEMORY;
    list.SetItemToken(index, std::move(token));
    // Only the first entry added is selected; because the control moves its selection along with
    // that entry, later voices that sort before it leave the same voice selected.
    if (!*selected) {
        list.SetCurSel(index);
        *selected = true;
    }
    return status;
}

}  // namespace

HRESULT GetCategory(const char16_t* categoryId, bool createIfNotExist,
                    std::shared_ptr<ISpObjectTokenCategory>* category) {
    if (category == nullptr) return E_POINTER;
    std::shared_ptr<ISpObjectTokenCategory> created;
    HRESULT status = CoCreateInstance(SpClass::SpObjectTokenCategory, &created);
    // createIfNotExist goes straight to SetId; a failure in either call leaves *category empty.
    if (Succeeded(status)) status = created->SetId(categoryId, createIfNotExist);
    if (Succeeded(status)) {
        *category = std::move(created);
    } else {
        category->reset();
    }
    return status;
}

HRESULT GetDescription(ISpObjectToken& token, LANGID language, TaskMemPtr<char16_t>* description) {
    if (description == nullptr) return E_POINTER;
    description->reset();

    char16_t valueName[kLanguageNameUnits];
    if (!FormatLanguageName(language, valueName)) {
        valueName[0] = u'0';
        valueName[1] = u'\0';
    }
    HRESULT status = ReadStringValue(token, valueName, description);
    // Only a value that is not found falls back to the default value (null name); any other
    // failure is returned unchanged.
    if (status == SPERR_NOT_FOUND) status = ReadStringValue(token, nullptr, description);
    return status;
}

HRESULT FillVoiceList(IVoiceListControl& list) {
    std::shared_ptr<IEnumSpObjectTokens> voices;
    // If the enumeration fails or gives nothing, no entry is added and SPERR_NO_MORE_ITEMS is
    // reported.
    if (EnumerateVoices(&voices) != S_OK || !voices) return SPERR_NO_MORE_ITEMS;

    const LANGID language = GetUserDefaultUILanguage();
    bool selected = false;
    HRESULT result = S_OK;
    // Each call overwrites result, so a failure on an earlier voice is lost when a later voice
    // succeeds.
    for (;;) {
        std::shared_ptr<ISpObjectToken> token;
        if (voices->Next(1, &token, nullptr) != S_OK || !token) break;
        // On every failure the token goes out of scope here: released.
        result = AddVoice(list, std::move(token), language, &selected);
    }
    return result;
}

HRESULT ChangeVoice(const IVoiceListControl& list, ISpVoice& engine) {
    const int selection = list.GetCurSel();
    // With no selection, a null token is handed on to SetVoice.
    std::shared_ptr<ISpObjectToken> token = selection < 0 ? nullptr : list.ItemToken(selection);

    std::shared_ptr<ISpObjectToken> current;
    HRESULT status = engine.GetVoice(&current);
    if (Failed(status)) return status;

    // Compared by object identity, not by id: the engine gives back the very token it was given,
    // so selecting the current voice again sends nothing.
    if (current != token) {
        // Queued speech is purged before the switch; if the purge fails, the voice is left as it
        // was.
        status = engine.Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
        if (Succeeded(status)) status = engine.SetVoice(token);
    }
    return status;
}

}  // namespace orvane
