/*
 * Serves the speech API's voice and audio-output categories from the eSpeak NG voice catalog. A
 * category's SetId fixes its kind; EnumTokens turns each id from TokenIds into a fresh
 * EspeakObjectToken through SetId and hands them out through an EspeakTokenEnumerator, while
 * GetDefaultTokenId returns the first id. Voice ids follow OrderForLanguage for the user's default
 * UI language. Each object guards its state with its own mutex, and a token's GetId,
 * GetStringValue and CreateInstance give SPERR_UNINITIALIZED until its SetId succeeds.
 */
#include "speech/espeak/tokens.h"

#include "speech/espeak/voice_catalog.h"
#include "speech/output/audio_device.h"
#include "speech/task_allocator.h"
#include "speech/ui_language.h"

namespace orvane::espeak {

namespace {

// A null pointer becomes an empty view, so a null value name in GetStringValue looks up the ""
// key, the default value.
std::u16string_view View(const char16_t* text) {
    return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// Gives the caller a task-memory copy that the caller frees; a null copy is reported as
// E_OUTOFMEMORY.
HRESULT HandOut(std::u16string_view text, char16_t** out) {
    if (out == nullptr) return E_POINTER;
    *out = CoTaskMemDupString(text);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Reorders a copy, so the shared catalog stays as loaded; `ordered` is untouched when the catalog
// cannot be had.
HRESULT OrderedCatalog(VoiceCatalog* ordered) {
    std::shared_ptr<const VoiceCatalog> catalog;
    HRESULT status = GetVoiceCatalog(&catalog);
    if (Failed(status)) return status;
    *ordered = OrderForLanguage(*catalog, GetUserDefaultUILanguage());
    return S_OK;
}

}  // namespace

// A second call fails with E_FAIL even with the same id, while a failed call leaves `id_` empty so
// it can be retried. createIfNotExist is ignored: only the default audio id and catalog ids are
// accepted.
HRESULT EspeakObjectToken::SetId(const char16_t* categoryId, const char16_t* tokenId,
                                 bool /*createIfNotExist*/) {
    if (tokenId == nullptr) return E_POINTER;
    std::u16string_view id = View(tokenId);
    std::lock_guard lock(mutex_);
    if (!id_.empty()) return E_FAIL;  // a token names one thing for its life
    // The category is checked only as a prefix of the id; a null category, as EnumTokens passes,
    // skips the check.
    if (categoryId != nullptr && !id.starts_with(View(categoryId))) return SPERR_NOT_FOUND;
    if (id == kDefaultAudioTokenId) {
        isAudioOutput_ = true;
        // Keyed by language as for voices below: "" the default, "409" the English and "804" the
        // Chinese name.
        values_[u""] = u"Default audio output";
        values_[u"409"] = u"Default audio output";
        values_[u"804"] = u"默认音频输出";
        id_ = id;
        return S_OK;
    }
    std::shared_ptr<const VoiceCatalog> catalog;
    HRESULT status = GetVoiceCatalog(&catalog);
    if (Failed(status)) return status;
    const VoiceEntry* entry = FindVoiceByTokenId(*catalog, id);
    if (entry == nullptr) return SPERR_NOT_FOUND;  // nothing here can be created
    voiceIdentifier_ = entry->info.identifier;
    values_[u""] = entry->ownName;
    values_[u"409"] = entry->englishName;
    values_[u"804"] = entry->chineseName;
    id_ = id;
    return S_OK;
}

// A null `tokenId` is tolerated while unset but gives E_POINTER once an id is set.
HRESULT EspeakObjectToken::GetId(char16_t** tokenId) {
    std::lock_guard lock(mutex_);
    if (id_.empty()) {
        if (tokenId != nullptr) *tokenId = nullptr;
        return SPERR_UNINITIALIZED;
    }
    return HandOut(id_, tokenId);
}

// `*value` is cleared first, so every later failure leaves null rather than stale memory.
HRESULT EspeakObjectToken::GetStringValue(const char16_t* valueName, char16_t** value) {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    std::lock_guard lock(mutex_);
    if (id_.empty()) return SPERR_UNINITIALIZED;
    auto found = values_.find(std::u16string(View(valueName)));
    if (found == values_.end()) return SPERR_NOT_FOUND;
    return HandOut(found->second, value);
}

HRESULT EspeakObjectToken::CreateInstance(std::shared_ptr<ISpAudio>* instance) {
    if (instance == nullptr) return E_POINTER;
    instance->reset();
    {
        std::lock_guard lock(mutex_);
        if (id_.empty()) return SPERR_UNINITIALIZED;
        if (!isAudioOutput_) return E_NOINTERFACE;
    }
    // `isAudioOutput_` cannot change once `id_` is set, so the device is made outside the lock;
    // voice tokens answer E_NOINTERFACE.
    std::shared_ptr<AudioDevice> device;
    HRESULT status = CreateDefaultAudioDevice(&device);
    if (Failed(status)) return status;
    *instance = std::move(device);
    return S_OK;
}

std::string EspeakObjectToken::VoiceIdentifier() const {
    std::lock_guard lock(mutex_);
    return voiceIdentifier_;
}

// `fetched` may be null only when count is at most 1. With three tokens left and count 5, three
// are given with S_FALSE; a further call gives none and S_FALSE.
HRESULT EspeakTokenEnumerator::Next(std::uint32_t count, std::shared_ptr<ISpObjectToken>* tokens,
                                    std::uint32_t* fetched) {
    if (tokens == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    std::lock_guard lock(mutex_);
    std::uint32_t given = 0;
    while (given < count && next_ < tokens_.size()) tokens[given++] = tokens_[next_++];
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

// Only the first successful call sets the kind; an unknown category becomes Empty with
// createIfNotExist, listing no tokens.
HRESULT EspeakTokenCategory::SetId(const char16_t* categoryId, bool createIfNotExist) {
    if (categoryId == nullptr) return E_POINTER;
    std::u16string_view id = View(categoryId);
    std::lock_guard lock(mutex_);
    if (kind_ != Kind::None) return E_FAIL;
    if (id == SPCAT_VOICES) {
        kind_ = Kind::Voices;
    } else if (id == SPCAT_AUDIOOUT) {
        kind_ = Kind::AudioOutput;
    } else if (createIfNotExist) {
        kind_ = Kind::Empty;
    } else {
        return SPERR_NOT_FOUND;
    }
    return S_OK;
}

// Caller holds `mutex_`. Ids are appended to whatever `ids` already holds.
HRESULT EspeakTokenCategory::TokenIds(std::vector<std::u16string>* ids) {
    switch (kind_) {
        case Kind::None:
            return SPERR_UNINITIALIZED;
        case Kind::Empty:
            return S_OK;
        case Kind::AudioOutput:
            ids->emplace_back(kDefaultAudioTokenId);
            return S_OK;
        case Kind::Voices:
            break;
    }
    VoiceCatalog ordered;
    HRESULT status = OrderedCatalog(&ordered);
    if (Failed(status)) return status;
    for (const VoiceEntry& entry : ordered) ids->push_back(entry.tokenId);
    return S_OK;
}

// The attribute filters are ignored, so every token of the kind is listed. If any token's SetId
// fails the whole call fails and `enumerator` stays empty.
HRESULT EspeakTokenCategory::EnumTokens(const char16_t* /*requiredAttributes*/,
                                        const char16_t* /*optionalAttributes*/,
                                        std::shared_ptr<IEnumSpObjectTokens>* enumerator) {
    if (enumerator == nullptr) return E_POINTER;
    enumerator->reset();
    std::vector<std::u16string> ids;
    {
        std::lock_guard lock(mutex_);
        HRESULT status = TokenIds(&ids);
        if (Failed(status)) return status;
    }
    std::vector<std::shared_ptr<ISpObjectToken>> tokens;
    for (const std::u16string& id : ids) {
        auto token = std::make_shared<EspeakObjectToken>();
        HRESULT status = token->SetId(nullptr, id.c_str(), false);
        if (Failed(status)) return status;
        tokens.push_back(std::move(token));
    }
    *enumerator = std::make_shared<EspeakTokenEnumerator>(std::move(tokens));
    return S_OK;
}

// An Empty category has no first id and gives SPERR_NOT_FOUND.
HRESULT EspeakTokenCategory::GetDefaultTokenId(char16_t** tokenId) {
    if (tokenId == nullptr) return E_POINTER;
    *tokenId = nullptr;
    std::vector<std::u16string> ids;
    {
        std::lock_guard lock(mutex_);
        HRESULT status = TokenIds(&ids);
        if (Failed(status)) return status;
    }
    if (ids.empty()) return SPERR_NOT_FOUND;
    return HandOut(ids.front(), tokenId);
}

// Picks the voice GetDefaultTokenId of a voices category would, without a category object.
HRESULT CreateDefaultVoiceToken(std::shared_ptr<ISpObjectToken>* token) {
    VoiceCatalog ordered;
    HRESULT status = OrderedCatalog(&ordered);
    if (Failed(status)) return status;
    if (ordered.empty()) return SPERR_NOT_FOUND;
    auto created = std::make_shared<EspeakObjectToken>();
    status = created->SetId(nullptr, ordered.front().tokenId.c_str(), false);
    if (Failed(status)) return status;
    *token = std::move(created);
    return S_OK;
}

// `token` must not be null. Our tokens with an empty identifier (the audio token or an unset one)
// give E_INVALIDARG; others are looked up by their id, and a failed GetId or an unknown id gives
// E_INVALIDARG.
HRESULT VoiceIdentifierOf(ISpObjectToken* token, std::string* identifier) {
    if (auto* ours = dynamic_cast<EspeakObjectToken*>(token)) {
        *identifier = ours->VoiceIdentifier();
        return identifier->empty() ? E_INVALIDARG : S_OK;
    }
    char16_t* id = nullptr;
    HRESULT status = token->GetId(&id);
    if (Failed(status)) return E_INVALIDARG;
    TaskMemPtr<char16_t> owned(id);
    std::shared_ptr<const VoiceCatalog> catalog;
    status = GetVoiceCatalog(&catalog);
    if (Failed(status)) return status;
    const VoiceEntry* entry = FindVoiceByTokenId(*catalog, View(id));
    if (entry == nullptr) return E_INVALIDARG;
    *identifier = entry->info.identifier;
    return S_OK;
}

}  // namespace orvane::espeak
