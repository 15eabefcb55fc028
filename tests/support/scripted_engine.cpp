/*
 * Fakes the speech objects a program creates (voice, token category, token, token enumerator,
 * audio device, file stream) over one ScriptState that tests configure and inspect through
 * ScriptedEngine. Each faked call such as Speak or SetId opens a Call, which holds the state's
 * recursive mutex for the whole method, counts the call under its record name, appends a
 * CallRecord and settles its status against statuses scripted with SetStatus, SetStatusOnCall or
 * SetStatusFromCall. Register installs factories that build these objects on demand and log each
 * creation as a Create call, while the New* methods build them directly. Tests then read the call
 * log, file bindings, format settings, token lifetimes and the objects kept by weak pointer.
 */
#include "tests/support/scripted_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <utility>

#include "speech/class_factory.h"
#include "speech/task_allocator.h"

namespace orvane::scripted {

// Shared through shared_ptr by the engine and each object it makes; the fields up to purged set
// what the fakes report, and the ones from scripts on record what happened.
struct ScriptState {
    // One scripted status: it applies to call number firstCall of a name, and with onward also to
    // every later call of that name.
    struct Script {
        int firstCall;
        bool onward;
        HRESULT status;
    };

    // Recursive because helpers such as ScriptedAudio::FormatId and
    // ScriptedVoice::CurrentOutputKind lock it again while a Call already holds it, and object
    // constructors lock it from inside a factory's Call; mutable so const accessors can lock it.
    mutable std::recursive_mutex mutex;

    std::vector<TokenData> voices;
    bool voicesCategoryExists = true;
    std::vector<TokenData> audioOutputs;
    bool audioOutputCategoryExists = true;
    std::u16string audioOutputDefaultId;
    bool audioDeviceAvailable = true;
    GUID defaultFormatId = SPDFID_WaveFormatEx;
    std::optional<WAVEFORMATEX> defaultWave = WaveFormatOfCatalogueId(22);
    // Index into voices that each new ScriptedVoice starts with; nullopt or an index past the end
    // leaves the voice without a token.
    std::optional<std::size_t> initialVoice = 0;
    std::int32_t initialRate = 0;
    std::uint16_t initialVolume = 100;
    // How long a batch of queued Speak texts takes to render for WaitUntilDone and GetStatus; zero
    // makes every batch finish at once.
    std::chrono::milliseconds renderTime{0};
    // Signalled by a purging Speak so a WaitUntilDone blocked on another thread wakes before its
    // deadline.
    std::condition_variable_any purged;

    // Keyed by CallRecord::Name(). callCounts counts every call of a name whether or not it is
    // scripted, and neither ClearStatuses nor ClearCalls resets it, so call numbers keep running
    // across both.
    std::map<std::string, std::vector<Script>> scripts;
    std::map<std::string, int> callCounts;
    // Per-kind counters; NextInstance pre-increments, so the first object of each kind is instance
    // 1.
    std::map<std::string, int> instanceCounts;

    std::vector<CallRecord> log;
    std::vector<FileBinding> bindings;
    std::vector<FormatSetting> formatSettings;
    // Token ids in the order their ScriptedToken objects were destroyed.
    std::vector<std::u16string> releasedTokens;
    int liveTokens = 0;

    // Weak pointers, because every object already holds a shared_ptr to this state and strong ones
    // back would keep both alive in a cycle.
    std::weak_ptr<ScriptedVoice> lastVoice;
    std::vector<std::weak_ptr<ScriptedAudio>> audioDevices;
    std::vector<std::weak_ptr<ScriptedStream>> streams;

    int NextInstance(const std::string& kind) { return ++instanceCounts[kind]; }

    // Counts the call and answers the status scripted for it, if any.
    std::optional<HRESULT> TakeScript(const std::string& name) {
        const int n = ++callCounts[name];
        auto found = scripts.find(name);
        if (found == scripts.end()) return std::nullopt;
        std::optional<HRESULT> status;
        // Every script for the name is checked and the last match added wins. Example:
        // SetStatusFromCall(x, 2, E_FAIL) then SetStatusOnCall(x, 3, S_FALSE) give call 1 nullopt,
        // call 2 E_FAIL, call 3 S_FALSE and call 4 E_FAIL.
        for (const Script& script : found->second) {
            if (n == script.firstCall || (script.onward && n > script.firstCall)) {
                status = script.status;
            }
        }
        return status;
    }
};

namespace {

const char* kHex = "0123456789abcdef";

// Inserts one lowercase digit per nibble at the front, low nibble first; do-while so zero still
// gives "0x0". Example: 31 yields 'f', then '1', so "0x1f".
std::string Hex(std::uint64_t value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

// A null pointer logs as bare null, so it reads differently from an empty string, which logs as
// "".
std::string Quoted(const char16_t* text) {
    if (text == nullptr) return "null";
    return "\"" + ToUtf8(text) + "\"";
}

std::string Bool(bool value) { return value ? "true" : "false"; }

// Names an argument in log lines: scripted objects by Label(), tokens with their id appended in
// brackets, any other object as foreign.
template <typename T>
std::string LabelOf(const std::shared_ptr<T>& object) {
    if (!object) return "null";
    if (auto* scripted = dynamic_cast<const ScriptedObject*>(object.get())) {
        std::string label = scripted->Label();
        if (auto* token = dynamic_cast<const ScriptedToken*>(scripted)) {
            label += " (" + ToUtf8(token->TokenId()) + ")";
        }
        return label;
    }
    return "foreign";
}

// Hands the caller a CoTaskMemAlloc copy to free with CoTaskMemFree; with no stored format it
// returns S_OK and a null block.
HRESULT CopyWave(const std::optional<WAVEFORMATEX>& wave, WAVEFORMATEX** out) {
    *out = nullptr;
    if (!wave) return S_OK;
    auto* block = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (block == nullptr) return E_OUTOFMEMORY;
    *block = *wave;
    *out = block;
    return S_OK;
}

std::optional<WAVEFORMATEX> Optional(const WAVEFORMATEX* wave) {
    if (wave == nullptr) return std::nullopt;
    return *wave;
}

// Two null pointers compare unequal, so a null category id never matches a known one.
bool Equal(const char16_t* a, const char16_t* b) {
    return a != nullptr && b != nullptr && std::u16string_view(a) == std::u16string_view(b);
}

// Returns a pointer into the vector, which stays valid only while that vector is unchanged; the
// first match wins when ids repeat.
const TokenData* FindToken(const std::vector<TokenData>& tokens, std::u16string_view id) {
    for (const TokenData& token : tokens) {
        if (token.id == id) return &token;
    }
    return nullptr;
}

// One call in progress: holds the engine's lock, counts the call, writes its
// record and settles its status. A scripted failure means the call does
// nothing; a scripted success replaces the call's own S_OK.
class Call {
  public:
    Call(ScriptState& state, const ScriptedObject& object, const char* method, std::string args)
        : Call(state, object.Kind(), object.Instance(), method, std::move(args)) {}

    // lock_ is initialised before the body runs, so counting, script lookup and logging all happen
    // under the mutex, which stays held until the Call is destroyed at the method's end. The
    // record goes in as S_OK and Finish overwrites it by index rather than by pointer, since a
    // later push_back can reallocate log.
    Call(ScriptState& state, const std::string& kind, int instance, const char* method,
         std::string args)
        : state_(state), lock_(state.mutex) {
        CallRecord record{kind, instance, method, std::move(args), S_OK};
        scripted_ = state_.TakeScript(record.Name());
        index_ = state_.log.size();
        state_.log.push_back(std::move(record));
    }

    // True when a scripted failure stands in for the whole call.
    bool Refused() const { return scripted_ && Failed(*scripted_); }

    HRESULT Finish(HRESULT own) {
        HRESULT status = own;
        // A scripted failure always wins; a scripted success such as S_FALSE replaces only the
        // method's own S_OK. Example: with S_FALSE scripted, a call passing a null out-pointer
        // still reports E_POINTER.
        if (scripted_ && (Failed(*scripted_) || own == S_OK)) status = *scripted_;
        state_.log[index_].status = status;
        return status;
    }

    // Only valid once Refused() is true, since it dereferences scripted_.
    HRESULT Refuse() { return Finish(*scripted_); }

    // Used by factories: Create is logged with instance 0 before the object exists, and the real
    // number is filled in afterwards.
    void SetInstance(int instance) { state_.log[index_].instance = instance; }

    // Lets go of the engine's lock while it waits, so a purge can come in.
    template <typename Predicate>
    void WaitUntil(std::condition_variable_any& condition,
                   std::chrono::steady_clock::time_point deadline, Predicate done) {
        // wait_until releases lock_ while blocked and takes it back before returning; on timeout
        // it returns with the predicate still false.
        condition.wait_until(lock_, deadline, done);
    }

  private:
    ScriptState& state_;
    std::unique_lock<std::recursive_mutex> lock_;
    std::optional<HRESULT> scripted_;
    std::size_t index_ = 0;
};

}  // namespace

// Joins a high surrogate and the low surrogate after it into one code point; any unpaired
// surrogate becomes U+FFFD. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
// written as four bytes.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        // Picks 1 to 4 bytes by code point range. Example: U+00E9 is below 0x800, so it becomes
        // 0xC0|0x3 = C3 and 0x80|0x29 = A9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Summary of a format for log lines: non-wave GUIDs by name, otherwise rate, bits and channels,
// with the tag added only when it is not PCM. Example: 22050 Hz, 16 bit, mono gives "22050Hz 16bit
// 1ch".
std::string DescribeFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) {
    if (formatId == GUID_NULL) return "GUID_NULL";
    if (formatId == SPDFID_Text) return "SPDFID_Text";
    if (formatId != SPDFID_WaveFormatEx) return "other GUID";
    if (waveFormat == nullptr) return "SPDFID_WaveFormatEx without block";
    const WAVEFORMATEX& w = *waveFormat;
    std::string text = std::to_string(w.nSamplesPerSec) + "Hz " + std::to_string(w.wBitsPerSample) +
                       "bit " + std::to_string(w.nChannels) + "ch";
    if (w.wFormatTag != WAVE_FORMAT_PCM) text += " tag " + std::to_string(w.wFormatTag);
    return text;
}

// ScriptedObject

ScriptedObject::ScriptedObject(std::shared_ptr<ScriptState> state, std::string kind)
    : state_(std::move(state)), kind_(std::move(kind)) {
    // Taken under the mutex so objects built on different threads still get distinct instance
    // numbers.
    std::lock_guard lock(state_->mutex);
    instance_ = state_->NextInstance(kind_);
}

// ScriptedToken

ScriptedToken::ScriptedToken(std::shared_ptr<ScriptState> state)
    : ScriptedObject(std::move(state), "SpObjectToken") {
    std::lock_guard lock(state_->mutex);
    // Paired with the decrement in the destructor, so LiveTokens counts tokens not yet destroyed,
    // including ones handed out by Next and the ones voices hold.
    ++state_->liveTokens;
}

// Used for tokens that already have data, such as enumerator output, so GetId works without a
// SetId call.
ScriptedToken::ScriptedToken(std::shared_ptr<ScriptState> state, TokenData data, bool isAudioOutput)
    : ScriptedToken(std::move(state)) {
    data_ = std::move(data);
    hasId_ = true;
    isAudioOutput_ = isAudioOutput;
}

ScriptedToken::~ScriptedToken() {
    std::lock_guard lock(state_->mutex);
    --state_->liveTokens;
    // Records whatever data_.id holds, even when SetId never succeeded on this token.
    state_->releasedTokens.push_back(data_.id);
}

// Looks the id up among voices first, then among audio outputs when that category exists; an
// unknown id succeeds only with createIfNotExist, giving a token with no values. categoryId is
// only logged.
HRESULT ScriptedToken::SetId(const char16_t* categoryId, const char16_t* tokenId,
                             bool createIfNotExist) {
    Call call(*state_, *this, "SetId",
              Quoted(categoryId) + ", " + Quoted(tokenId) + ", create=" + Bool(createIfNotExist));
    if (call.Refused()) return call.Refuse();
    if (tokenId == nullptr) return call.Finish(E_POINTER);
    // Voices are searched even when voicesCategoryExists is false.
    const TokenData* found = FindToken(state_->voices, tokenId);
    bool audio = false;
    if (found == nullptr && state_->audioOutputCategoryExists) {
        found = FindToken(state_->audioOutputs, tokenId);
        audio = found != nullptr;
    }
    if (found != nullptr) {
        data_ = *found;
    } else if (createIfNotExist) {
        data_ = TokenData{tokenId, {}, std::nullopt};
    } else {
        // A failed lookup leaves any earlier id and data in place.
        return call.Finish(SPERR_NOT_FOUND);
    }
    hasId_ = true;
    isAudioOutput_ = audio;
    return call.Finish(S_OK);
}

HRESULT ScriptedToken::GetId(char16_t** tokenId) {
    Call call(*state_, *this, "GetId", "");
    // The out-pointer is cleared before the refusal check, so even a scripted failure leaves the
    // caller a null.
    if (tokenId != nullptr) *tokenId = nullptr;
    if (call.Refused()) return call.Refuse();
    if (tokenId == nullptr) return call.Finish(E_POINTER);
    if (!hasId_) return call.Finish(SPERR_UNINITIALIZED);
    *tokenId = CoTaskMemDupString(data_.id);
    // A null copy is reported as E_OUTOFMEMORY.
    return call.Finish(*tokenId == nullptr ? E_OUTOFMEMORY : S_OK);
}

HRESULT ScriptedToken::GetStringValue(const char16_t* valueName, char16_t** value) {
    Call call(*state_, *this, "GetStringValue", valueName ? Quoted(valueName) : "default");
    if (value != nullptr) *value = nullptr;
    if (call.Refused()) return call.Refuse();
    if (value == nullptr) return call.Finish(E_POINTER);
    if (!hasId_) return call.Finish(SPERR_UNINITIALIZED);
    const std::u16string* text = nullptr;
    // A null value name reads the token's default value, which a token may lack.
    if (valueName == nullptr) {
        if (data_.defaultValue) text = &*data_.defaultValue;
    } else {
        auto found = data_.values.find(valueName);
        if (found != data_.values.end()) text = &found->second;
    }
    if (text == nullptr) return call.Finish(SPERR_NOT_FOUND);
    *value = CoTaskMemDupString(*text);
    return call.Finish(*value == nullptr ? E_OUTOFMEMORY : S_OK);
}

// Only tokens taken from audio outputs yield a device; each new device goes into audioDevices, so
// tests can reach it by creation order.
HRESULT ScriptedToken::CreateInstance(std::shared_ptr<ISpAudio>* instance) {
    Call call(*state_, *this, "CreateInstance", "ISpAudio");
    if (instance != nullptr) instance->reset();
    if (call.Refused()) return call.Refuse();
    if (instance == nullptr) return call.Finish(E_POINTER);
    if (!hasId_) return call.Finish(SPERR_UNINITIALIZED);
    if (!isAudioOutput_) return call.Finish(E_NOINTERFACE);
    if (!state_->audioDeviceAvailable) return call.Finish(SPERR_AUDIO_DEVICE);
    auto audio = std::make_shared<ScriptedAudio>(state_, false);
    state_->audioDevices.push_back(audio);
    *instance = std::move(audio);
    return call.Finish(S_OK);
}

// ScriptedTokenEnum

ScriptedTokenEnum::ScriptedTokenEnum(std::shared_ptr<ScriptState> state,
                                     std::vector<TokenData> tokens, bool audioOutputs)
    : ScriptedObject(std::move(state), "SpObjectTokenEnum"),
      tokens_(std::move(tokens)),
      audioOutputs_(audioOutputs) {}

// Hands out new ScriptedToken objects from position next_ on; fetched may be null only when count
// is 1. Example: 3 tokens, next_ at 2 and count 2 give one token, *fetched = 1 and S_FALSE.
HRESULT ScriptedTokenEnum::Next(std::uint32_t count, std::shared_ptr<ISpObjectToken>* tokens,
                                std::uint32_t* fetched) {
    Call call(*state_, *this, "Next", std::to_string(count));
    if (fetched != nullptr) *fetched = 0;
    if (call.Refused()) return call.Refuse();
    if (tokens == nullptr || (count > 1 && fetched == nullptr)) return call.Finish(E_POINTER);
    std::uint32_t given = 0;
    while (given < count && next_ < tokens_.size()) {
        tokens[given++] = std::make_shared<ScriptedToken>(state_, tokens_[next_++], audioOutputs_);
    }
    if (fetched != nullptr) *fetched = given;
    return call.Finish(given == count ? S_OK : S_FALSE);
}

// ScriptedCategory

ScriptedCategory::ScriptedCategory(std::shared_ptr<ScriptState> state)
    : ScriptedObject(std::move(state), "SpObjectTokenCategory") {}

// Only the voices and audio output ids map to data, and only while their category exists; any
// other id, or a missing category, becomes an empty category with createIfNotExist and
// SPERR_NOT_FOUND without it.
HRESULT ScriptedCategory::SetId(const char16_t* categoryId, bool createIfNotExist) {
    Call call(*state_, *this, "SetId", Quoted(categoryId) + ", create=" + Bool(createIfNotExist));
    if (call.Refused()) return call.Refuse();
    if (categoryId == nullptr) return call.Finish(E_POINTER);
    const bool voices = Equal(categoryId, SPCAT_VOICES);
    const bool audio = Equal(categoryId, SPCAT_AUDIOOUT);
    if (voices && state_->voicesCategoryExists) {
        which_ = Which::Voices;
    } else if (audio && state_->audioOutputCategoryExists) {
        which_ = Which::AudioOutputs;
    } else if (createIfNotExist) {
        which_ = Which::Empty;
    } else {
        return call.Finish(SPERR_NOT_FOUND);
    }
    return call.Finish(S_OK);
}

// The attribute filters are only logged; the enumerator gets a copy of the list as it is now, so
// later SetVoices calls do not change it.
HRESULT ScriptedCategory::EnumTokens(const char16_t* requiredAttributes,
                                     const char16_t* optionalAttributes,
                                     std::shared_ptr<IEnumSpObjectTokens>* enumerator) {
    Call call(*state_, *this, "EnumTokens",
              Quoted(requiredAttributes) + ", " + Quoted(optionalAttributes));
    if (enumerator != nullptr) enumerator->reset();
    if (call.Refused()) return call.Refuse();
    if (enumerator == nullptr) return call.Finish(E_POINTER);
    switch (which_) {
        case Which::None:
            return call.Finish(SPERR_UNINITIALIZED);
        case Which::Voices:
            *enumerator = std::make_shared<ScriptedTokenEnum>(state_, state_->voices, false);
            break;
        case Which::AudioOutputs:
            *enumerator = std::make_shared<ScriptedTokenEnum>(state_, state_->audioOutputs, true);
            break;
        case Which::Empty:
            *enumerator =
                std::make_shared<ScriptedTokenEnum>(state_, std::vector<TokenData>{}, false);
            break;
    }
    return call.Finish(S_OK);
}

// The voices default is the first voice; the audio default is audioOutputDefaultId even when no
// listed token has that id; an empty result means SPERR_NOT_FOUND.
HRESULT ScriptedCategory::GetDefaultTokenId(char16_t** tokenId) {
    Call call(*state_, *this, "GetDefaultTokenId", "");
    if (tokenId != nullptr) *tokenId = nullptr;
    if (call.Refused()) return call.Refuse();
    if (tokenId == nullptr) return call.Finish(E_POINTER);
    std::u16string id;
    switch (which_) {
        case Which::None:
            return call.Finish(SPERR_UNINITIALIZED);
        case Which::Voices:
            if (!state_->voices.empty()) id = state_->voices.front().id;
            break;
        case Which::AudioOutputs:
            id = state_->audioOutputDefaultId;
            break;
        case Which::Empty:
            break;
    }
    if (id.empty()) return call.Finish(SPERR_NOT_FOUND);
    *tokenId = CoTaskMemDupString(id);
    return call.Finish(*tokenId == nullptr ? E_OUTOFMEMORY : S_OK);
}

// ScriptedAudio

ScriptedAudio::ScriptedAudio(std::shared_ptr<ScriptState> state, bool isDefault)
    : ScriptedObject(std::move(state), "SpAudio"), isDefault_(isDefault) {}

// Until a SetFormat succeeds the device reports the engine's current default, so
// SetDefaultOutputFormat also changes what existing devices report.
GUID ScriptedAudio::FormatId() const {
    std::lock_guard lock(state_->mutex);
    return format_ ? format_->first : state_->defaultFormatId;
}

std::optional<WAVEFORMATEX> ScriptedAudio::WaveFormat() const {
    std::lock_guard lock(state_->mutex);
    return format_ ? format_->second : state_->defaultWave;
}

HRESULT ScriptedAudio::GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) {
    Call call(*state_, *this, "GetFormat", "");
    if (waveFormat != nullptr) *waveFormat = nullptr;
    if (call.Refused()) return call.Refuse();
    if (formatId == nullptr || waveFormat == nullptr) return call.Finish(E_POINTER);
    // The block is copied before the GUID is written, so an allocation failure leaves *formatId
    // untouched.
    const HRESULT status = CopyWave(WaveFormat(), waveFormat);
    if (Failed(status)) return call.Finish(status);
    *formatId = FormatId();
    return call.Finish(S_OK);
}

// Every attempt, refused or not, is appended to formatSettings with its final status; only a
// wave-format GUID with a block whose IdFromFormat result IsCatalogueId accepts is kept.
HRESULT ScriptedAudio::SetFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) {
    Call call(*state_, *this, "SetFormat", DescribeFormat(formatId, waveFormat));
    FormatSetting setting{Instance(), formatId, Optional(waveFormat), S_OK};
    HRESULT status = S_OK;
    if (call.Refused()) {
        status = call.Refuse();
    } else if (formatId != SPDFID_WaveFormatEx || waveFormat == nullptr) {
        status = call.Finish(E_INVALIDARG);
    } else if (!IsCatalogueId(IdFromFormat(formatId, waveFormat))) {
        status = call.Finish(SPERR_UNSUPPORTED_FORMAT);
    } else {
        format_ = std::make_pair(formatId, Optional(waveFormat));
        status = call.Finish(S_OK);
    }
    setting.status = status;
    state_->formatSettings.push_back(setting);
    return status;
}

// ScriptedStream

ScriptedStream::ScriptedStream(std::shared_ptr<ScriptState> state)
    : ScriptedObject(std::move(state), "SpStream") {}

bool ScriptedStream::IsBound() const {
    std::lock_guard lock(state_->mutex);
    return binding_.has_value();
}

std::string ScriptedStream::Path() const {
    std::lock_guard lock(state_->mutex);
    return binding_ ? binding_->path : std::string();
}

// Reports the format given to the last successful BindToFile; an unbound stream answers
// SPERR_UNINITIALIZED.
HRESULT ScriptedStream::GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) {
    Call call(*state_, *this, "GetFormat", "");
    if (waveFormat != nullptr) *waveFormat = nullptr;
    if (call.Refused()) return call.Refuse();
    if (formatId == nullptr || waveFormat == nullptr) return call.Finish(E_POINTER);
    if (!binding_) return call.Finish(SPERR_UNINITIALIZED);
    const HRESULT status = CopyWave(binding_->waveFormat, waveFormat);
    if (Failed(status)) return call.Finish(status);
    *formatId = binding_->formatId;
    return call.Finish(S_OK);
}

// Each attempt goes into bindings together with the kind and title from an earlier SetEncoding, so
// SetEncoding must come first to show in the binding. A null formatId or an empty path is
// rejected; mode is not checked.
HRESULT ScriptedStream::BindToFile(const std::string& path, SPFILEMODE mode, const GUID* formatId,
                                   const WAVEFORMATEX* waveFormat, std::uint64_t eventInterest) {
    const GUID format = formatId != nullptr ? *formatId : GUID_NULL;
    Call call(*state_, *this, "BindToFile",
              "\"" + path + "\", mode=" + std::to_string(mode) + ", " +
                  DescribeFormat(format, waveFormat) + ", events=" + Hex(eventInterest));
    FileBinding binding{Instance(),    path, mode,  format, Optional(waveFormat),
                        eventInterest, S_OK, kind_, title_};
    HRESULT status = S_OK;
    if (call.Refused()) {
        status = call.Refuse();
    } else if (formatId == nullptr || path.empty()) {
        status = call.Finish(E_INVALIDARG);
    } else {
        binding_ = binding;
        status = call.Finish(S_OK);
    }
    binding.status = status;
    state_->bindings.push_back(binding);
    return status;
}

// Only stores kind and title for the next BindToFile; the log shows ExtensionOf(kind) for the
// kind.
HRESULT ScriptedStream::SetEncoding(FileKind kind, const FileTags& tags) {
    Call call(*state_, *this, "SetEncoding",
              std::string(ExtensionOf(kind)) + ", \"" + tags.title + "\"");
    if (call.Refused()) return call.Refuse();
    kind_ = kind;
    title_ = tags.title;
    return call.Finish(S_OK);
}

// Only logged: binding_ stays, so IsBound remains true after Close.
HRESULT ScriptedStream::Close() {
    Call call(*state_, *this, "Close", "");
    if (call.Refused()) return call.Refuse();
    return call.Finish(S_OK);
}

// ScriptedVoice

ScriptedVoice::ScriptedVoice(std::shared_ptr<ScriptState> state)
    : ScriptedObject(std::move(state), "SpVoice") {
    std::lock_guard lock(state_->mutex);
    // Copied once at construction, so later SetInitialRate or SetInitialVolume calls affect only
    // voices built afterwards.
    rate_ = state_->initialRate;
    volume_ = state_->initialVolume;
    if (state_->initialVoice && *state_->initialVoice < state_->voices.size()) {
        // A new token object, so each voice built this way adds one to LiveTokens.
        voice_ =
            std::make_shared<ScriptedToken>(state_, state_->voices[*state_->initialVoice], false);
    }
}

// Null text is allowed only as a pure purge. A purge zeroes the pending count and wakes any
// waiter; text arriving while nothing is pending starts a new batch, resetting charsQueued_ and
// the batch start time.
HRESULT ScriptedVoice::Speak(const char16_t* text, std::uint32_t flags,
                             std::uint32_t* streamNumber) {
    Call call(*state_, *this, "Speak", Quoted(text) + ", flags=" + Hex(flags));
    if (call.Refused()) return call.Refuse();
    if (text == nullptr && (flags & SPF_PURGEBEFORESPEAK) == 0) return call.Finish(E_POINTER);
    // The device check applies only while speaking to the default output, that is with no output
    // set.
    if (text != nullptr && !output_ && !state_->audioDeviceAvailable) {
        return call.Finish(SPERR_AUDIO_DEVICE);
    }
    if ((flags & SPF_PURGEBEFORESPEAK) != 0) {
        ++purges_;
        pending_ = 0;
        charsQueued_ = 0;
        state_->purged.notify_all();
    }
    if (text != nullptr) {
        if (pending_ == 0) {
            charsQueued_ = 0;
            batchStart_ = std::chrono::steady_clock::now();
        }
        // Counts char16_t units, so a surrogate pair adds two.
        charsQueued_ += std::char_traits<char16_t>::length(text);
        SpokenText spoken{text, flags, CurrentOutputKind(), 0};
        if (auto* object = dynamic_cast<ScriptedObject*>(output_.get())) {
            spoken.outputInstance = object->Instance();
        }
        spoken_.push_back(std::move(spoken));
        ++pending_;
    }
    // The stream number is the count of texts spoken so far; purges do not reset it, so it is 1
    // for the first text.
    if (streamNumber != nullptr) *streamNumber = static_cast<std::uint32_t>(spoken_.size());
    return call.Finish(S_OK);
}

HRESULT ScriptedVoice::Resume() {
    Call call(*state_, *this, "Resume", "");
    if (call.Refused()) return call.Refuse();
    ++resumes_;
    return call.Finish(S_OK);
}

// A null output means the default one; an unbound scripted stream is rejected, while objects that
// are not scripted are accepted as given.
HRESULT ScriptedVoice::SetOutput(std::shared_ptr<ISpStreamFormat> output, bool allowFormatChanges) {
    Call call(*state_, *this, "SetOutput",
              (output ? LabelOf(output) : std::string("default")) +
                  ", allowFormatChanges=" + Bool(allowFormatChanges));
    if (call.Refused()) return call.Refuse();
    if (auto* stream = dynamic_cast<ScriptedStream*>(output.get()); stream && !stream->IsBound()) {
        return call.Finish(SPERR_UNINITIALIZED);
    }
    output_ = std::move(output);
    return call.Finish(S_OK);
}

HRESULT ScriptedVoice::GetOutputStream(std::shared_ptr<ISpStreamFormat>* stream) {
    Call call(*state_, *this, "GetOutputStream", "");
    if (stream != nullptr) stream->reset();
    if (call.Refused()) return call.Refuse();
    if (stream == nullptr) return call.Finish(E_POINTER);
    if (output_) {
        *stream = output_;
    } else {
        // The default device is built once and then reused; it is not added to audioDevices.
        if (!defaultOutput_) defaultOutput_ = std::make_shared<ScriptedAudio>(state_, true);
        *stream = defaultOutput_;
    }
    return call.Finish(S_OK);
}

HRESULT ScriptedVoice::GetVoice(std::shared_ptr<ISpObjectToken>* token) {
    Call call(*state_, *this, "GetVoice", "");
    if (token != nullptr) token->reset();
    if (call.Refused()) return call.Refuse();
    if (token == nullptr) return call.Finish(E_POINTER);
    *token = voice_;
    return call.Finish(S_OK);
}

// A null token clears the voice; a non-null one must be a scripted, non-audio token with a
// non-empty id.
HRESULT ScriptedVoice::SetVoice(std::shared_ptr<ISpObjectToken> token) {
    Call call(*state_, *this, "SetVoice", LabelOf(token));
    if (call.Refused()) return call.Refuse();
    if (token) {
        auto* scripted = dynamic_cast<ScriptedToken*>(token.get());
        if (scripted == nullptr || scripted->IsAudioOutput() || scripted->TokenId().empty()) {
            return call.Finish(E_INVALIDARG);
        }
    }
    voice_ = std::move(token);
    return call.Finish(S_OK);
}

HRESULT ScriptedVoice::SetInterest(std::uint64_t eventInterest, std::uint64_t queuedInterest) {
    Call call(*state_, *this, "SetInterest", Hex(eventInterest) + ", " + Hex(queuedInterest));
    if (call.Refused()) return call.Refuse();
    eventInterest_ = eventInterest;
    queuedInterest_ = queuedInterest;
    return call.Finish(S_OK);
}

HRESULT ScriptedVoice::GetRate(std::int32_t* rate) {
    Call call(*state_, *this, "GetRate", "");
    if (call.Refused()) return call.Refuse();
    if (rate == nullptr) return call.Finish(E_POINTER);
    *rate = rate_;
    return call.Finish(S_OK);
}

HRESULT ScriptedVoice::SetRate(std::int32_t rate) {
    Call call(*state_, *this, "SetRate", std::to_string(rate));
    if (call.Refused()) return call.Refuse();
    // The range is inclusive; a rejected rate leaves the current one.
    if (rate < SPMIN_RATE || rate > SPMAX_RATE) return call.Finish(E_INVALIDARG);
    rate_ = rate;
    return call.Finish(S_OK);
}

HRESULT ScriptedVoice::GetVolume(std::uint16_t* volume) {
    Call call(*state_, *this, "GetVolume", "");
    if (call.Refused()) return call.Refuse();
    if (volume == nullptr) return call.Finish(E_POINTER);
    *volume = volume_;
    return call.Finish(S_OK);
}

HRESULT ScriptedVoice::SetVolume(std::uint16_t volume) {
    Call call(*state_, *this, "SetVolume", std::to_string(volume));
    if (call.Refused()) return call.Refuse();
    // A rejected volume leaves the current one.
    if (volume > SPMAX_VOLUME) return call.Finish(E_INVALIDARG);
    volume_ = volume;
    return call.Finish(S_OK);
}

// The timeout is only logged. Waiting ends at the batch start plus renderTime, or earlier when a
// purge empties the queue, and it happens before the refusal check, so a scripted failure still
// waits. Afterwards pending_ is cleared as though rendering finished.
HRESULT ScriptedVoice::WaitUntilDone(std::uint32_t timeoutMs) {
    Call call(*state_, *this, "WaitUntilDone", Hex(timeoutMs));
    if (pending_ > 0) {
        call.WaitUntil(state_->purged, batchStart_ + state_->renderTime,
                       [this] { return pending_ == 0; });
    }
    if (call.Refused()) return call.Refuse();
    pending_ = 0;
    return call.Finish(S_OK);
}

// Outside a batch in progress, rendered equals queued and the running state stays zero. Example:
// 100 chars, renderTime 1000 ms and 250 ms elapsed give SPRS_IS_SPEAKING with 25 rendered.
HRESULT ScriptedVoice::GetStatus(SPVOICESTATUS* status) {
    Call call(*state_, *this, "GetStatus", "");
    if (call.Refused()) return call.Refuse();
    if (status == nullptr) return call.Finish(E_POINTER);
    *status = SPVOICESTATUS{};
    status->ullCharsQueued = charsQueued_;
    status->ullCharsRendered = charsQueued_;
    const auto elapsed = std::chrono::steady_clock::now() - batchStart_;
    if (pending_ > 0 && elapsed < state_->renderTime) {
        // The render runs evenly through its scripted time.
        status->dwRunningState = SPRS_IS_SPEAKING;
        status->ullCharsRendered = static_cast<std::uint64_t>(static_cast<double>(charsQueued_) *
                                                              elapsed / state_->renderTime);
    }
    return call.Finish(S_OK);
}

std::shared_ptr<ISpStreamFormat> ScriptedVoice::CurrentOutput() const {
    std::lock_guard lock(state_->mutex);
    return output_;
}

// Classifies the output by its dynamic type; any object that is neither scripted device nor stream
// counts as Other.
OutputKind ScriptedVoice::CurrentOutputKind() const {
    std::lock_guard lock(state_->mutex);
    if (!output_) return OutputKind::Default;
    if (dynamic_cast<ScriptedAudio*>(output_.get()) != nullptr) return OutputKind::AudioDevice;
    if (dynamic_cast<ScriptedStream*>(output_.get()) != nullptr) return OutputKind::FileStream;
    return OutputKind::Other;
}

std::shared_ptr<ISpObjectToken> ScriptedVoice::CurrentVoice() const {
    std::lock_guard lock(state_->mutex);
    return voice_;
}

std::int32_t ScriptedVoice::Rate() const {
    std::lock_guard lock(state_->mutex);
    return rate_;
}

std::uint16_t ScriptedVoice::Volume() const {
    std::lock_guard lock(state_->mutex);
    return volume_;
}

std::vector<SpokenText> ScriptedVoice::SpokenTexts() const {
    std::lock_guard lock(state_->mutex);
    return spoken_;
}

std::size_t ScriptedVoice::PendingTexts() const {
    std::lock_guard lock(state_->mutex);
    return pending_;
}

int ScriptedVoice::PurgeCount() const {
    std::lock_guard lock(state_->mutex);
    return purges_;
}

int ScriptedVoice::ResumeCount() const {
    std::lock_guard lock(state_->mutex);
    return resumes_;
}

std::uint64_t ScriptedVoice::EventInterest() const {
    std::lock_guard lock(state_->mutex);
    return eventInterest_;
}

std::uint64_t ScriptedVoice::QueuedInterest() const {
    std::lock_guard lock(state_->mutex);
    return queuedInterest_;
}

// ScriptedEngine::Registration

ScriptedEngine::Registration::Registration(Registration&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}

// Drops this registration first when it was active, then takes over the other's flag, so of a
// moved pair only one unregisters.
ScriptedEngine::Registration& ScriptedEngine::Registration::operator=(
    Registration&& other) noexcept {
    if (this != &other) {
        if (active_) ScriptedEngine::Unregister();
        active_ = std::exchange(other.active_, false);
    }
    return *this;
}

ScriptedEngine::Registration::~Registration() {
    if (active_) ScriptedEngine::Unregister();
}

// ScriptedEngine

namespace {
constexpr char16_t kDefaultAudioOutputId[] =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\AudioOutput\\TokenEnums\\Default";
}  // namespace

// Starts with one audio output, which is also the default id, and no voices.
ScriptedEngine::ScriptedEngine() : state_(std::make_shared<ScriptState>()) {
    state_->audioOutputs.push_back(TokenData{kDefaultAudioOutputId, {}, u"Default audio device"});
    state_->audioOutputDefaultId = kDefaultAudioOutputId;
}

void ScriptedEngine::AddVoice(TokenData voice) {
    std::lock_guard lock(state_->mutex);
    state_->voices.push_back(std::move(voice));
}

void ScriptedEngine::SetVoices(std::vector<TokenData> voices) {
    std::lock_guard lock(state_->mutex);
    state_->voices = std::move(voices);
}

void ScriptedEngine::SetVoicesCategoryExists(bool exists) {
    std::lock_guard lock(state_->mutex);
    state_->voicesCategoryExists = exists;
}

void ScriptedEngine::SetAudioOutputCategoryExists(bool exists) {
    std::lock_guard lock(state_->mutex);
    state_->audioOutputCategoryExists = exists;
}

void ScriptedEngine::SetAudioOutputs(std::vector<TokenData> tokens) {
    std::lock_guard lock(state_->mutex);
    state_->audioOutputs = std::move(tokens);
}

void ScriptedEngine::SetAudioOutputDefaultTokenId(std::u16string id) {
    std::lock_guard lock(state_->mutex);
    state_->audioOutputDefaultId = std::move(id);
}

void ScriptedEngine::SetAudioDeviceAvailable(bool available) {
    std::lock_guard lock(state_->mutex);
    state_->audioDeviceAvailable = available;
}

void ScriptedEngine::SetDefaultOutputFormat(const GUID& formatId,
                                            std::optional<WAVEFORMATEX> waveFormat) {
    std::lock_guard lock(state_->mutex);
    state_->defaultFormatId = formatId;
    state_->defaultWave = waveFormat;
}

// Uses the wave-format GUID with the block WaveFormatOfCatalogueId returns.
void ScriptedEngine::SetDefaultOutputFormat(SPSTREAMFORMAT catalogueId) {
    SetDefaultOutputFormat(SPDFID_WaveFormatEx, WaveFormatOfCatalogueId(catalogueId));
}

// Read by the ScriptedVoice constructor, so it affects only voices built afterwards.
void ScriptedEngine::SetInitialVoice(std::optional<std::size_t> voiceIndex) {
    std::lock_guard lock(state_->mutex);
    state_->initialVoice = voiceIndex;
}

void ScriptedEngine::SetInitialRate(std::int32_t rate) {
    std::lock_guard lock(state_->mutex);
    state_->initialRate = rate;
}

void ScriptedEngine::SetRenderTime(std::chrono::milliseconds duration) {
    std::lock_guard lock(state_->mutex);
    state_->renderTime = duration;
}

void ScriptedEngine::SetInitialVolume(std::uint16_t volume) {
    std::lock_guard lock(state_->mutex);
    state_->initialVolume = volume;
}

void ScriptedEngine::SetStatus(const std::string& call, HRESULT status) {
    // From call 1 onward, so every call of that name gets the status.
    SetStatusFromCall(call, 1, status);
}

// Scripts for one name add up, and a later one wins where several match.
void ScriptedEngine::SetStatusOnCall(const std::string& call, int n, HRESULT status) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[call].push_back({n, false, status});
}

void ScriptedEngine::SetStatusFromCall(const std::string& call, int n, HRESULT status) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[call].push_back({n, true, status});
}

// Call counts stay, so scripts added later still number calls from the first one ever made.
void ScriptedEngine::ClearStatuses() {
    std::lock_guard lock(state_->mutex);
    state_->scripts.clear();
}

// created wraps each maker in a factory that logs a Create call with instance 0, builds nothing
// when refused, and otherwise records the new object's instance number. The factories hold state
// by shared_ptr, so they keep it alive after the engine is gone; the returned Registration undoes
// them when it is destroyed.
ScriptedEngine::Registration ScriptedEngine::Register() {
    auto state = state_;
    auto created = [state](const char* kind, auto make) {
        return [state, kind, make](std::shared_ptr<IUnknown>* object) -> HRESULT {
            Call call(*state, kind, 0, "Create", "");
            if (call.Refused()) return call.Refuse();
            auto made = make(state);
            call.SetInstance(made->Instance());
            *object = std::move(made);
            return call.Finish(S_OK);
        };
    };
    RegisterClass(SpClass::SpVoice, created("SpVoice", [](std::shared_ptr<ScriptState> s) {
                      auto voice = std::make_shared<ScriptedVoice>(s);
                      // Set under the Create call's lock, so LastVoice sees it as soon as the
                      // factory returns.
                      s->lastVoice = voice;
                      return voice;
                  }));
    RegisterClass(SpClass::SpObjectTokenCategory,
                  created("SpObjectTokenCategory", [](std::shared_ptr<ScriptState> s) {
                      return std::make_shared<ScriptedCategory>(s);
                  }));
    RegisterClass(SpClass::SpObjectToken,
                  created("SpObjectToken", [](std::shared_ptr<ScriptState> s) {
                      return std::make_shared<ScriptedToken>(s);
                  }));
    RegisterClass(SpClass::SpStream, created("SpStream", [](std::shared_ptr<ScriptState> s) {
                      auto stream = std::make_shared<ScriptedStream>(s);
                      s->streams.push_back(stream);
                      return stream;
                  }));
    // The encoded stream class is served by the same ScriptedStream type.
    RegisterClass(SpClass::SpEncodedStream,
                  created("SpEncodedStream", [](std::shared_ptr<ScriptState> s) {
                      auto stream = std::make_shared<ScriptedStream>(s);
                      s->streams.push_back(stream);
                      return stream;
                  }));
    return Registration(true);
}

void ScriptedEngine::Unregister() {
    for (SpClass cls : {SpClass::SpVoice, SpClass::SpObjectTokenCategory, SpClass::SpObjectToken,
                        SpClass::SpStream, SpClass::SpEncodedStream}) {
        // Registers an empty factory for each of the five classes Register set.
        RegisterClass(cls, {});
    }
}

// Objects built by the New* methods are not logged as Create calls, and scripted Create statuses
// do not apply to them.
std::shared_ptr<ScriptedVoice> ScriptedEngine::NewVoice() {
    auto voice = std::make_shared<ScriptedVoice>(state_);
    std::lock_guard lock(state_->mutex);
    state_->lastVoice = voice;
    return voice;
}

std::shared_ptr<ScriptedCategory> ScriptedEngine::NewCategory() {
    return std::make_shared<ScriptedCategory>(state_);
}

std::shared_ptr<ScriptedToken> ScriptedEngine::NewToken() {
    return std::make_shared<ScriptedToken>(state_);
}

std::shared_ptr<ScriptedStream> ScriptedEngine::NewStream() {
    auto stream = std::make_shared<ScriptedStream>(state_);
    std::lock_guard lock(state_->mutex);
    state_->streams.push_back(stream);
    return stream;
}

std::shared_ptr<ScriptedAudio> ScriptedEngine::NewAudio() {
    auto audio = std::make_shared<ScriptedAudio>(state_, false);
    std::lock_guard lock(state_->mutex);
    state_->audioDevices.push_back(audio);
    return audio;
}

// Returns a copy, so later calls do not change a list a test holds.
std::vector<CallRecord> ScriptedEngine::Calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::vector<std::string> ScriptedEngine::CallNames() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> names;
    names.reserve(state_->log.size());
    for (const CallRecord& record : state_->log) names.push_back(record.Name());
    return names;
}

std::vector<CallRecord> ScriptedEngine::CallsTo(std::string_view name) const {
    std::lock_guard lock(state_->mutex);
    std::vector<CallRecord> calls;
    for (const CallRecord& record : state_->log) {
        if (record.Name() == name) calls.push_back(record);
    }
    return calls;
}

// Counts log entries, which ClearCalls empties, unlike the call counter that scripts use.
int ScriptedEngine::CallCount(std::string_view name) const {
    return static_cast<int>(CallsTo(name).size());
}

// Keeps scripts, call counts, instance numbers, live token count, devices and streams.
void ScriptedEngine::ClearCalls() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
    state_->bindings.clear();
    state_->formatSettings.clear();
    state_->releasedTokens.clear();
}

std::vector<FileBinding> ScriptedEngine::FileBindings() const {
    std::lock_guard lock(state_->mutex);
    return state_->bindings;
}

std::vector<FormatSetting> ScriptedEngine::FormatSettings() const {
    std::lock_guard lock(state_->mutex);
    return state_->formatSettings;
}

std::vector<std::u16string> ScriptedEngine::ReleasedTokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->releasedTokens;
}

int ScriptedEngine::LiveTokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->liveTokens;
}

std::shared_ptr<ScriptedVoice> ScriptedEngine::LastVoice() const {
    std::lock_guard lock(state_->mutex);
    // Null once that voice has been destroyed.
    return state_->lastVoice.lock();
}

std::shared_ptr<ScriptedAudio> ScriptedEngine::AudioDevice(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    // Indexed by creation order; null when out of range or when the device has been destroyed, and
    // the count includes destroyed devices.
    return index < state_->audioDevices.size() ? state_->audioDevices[index].lock() : nullptr;
}

std::size_t ScriptedEngine::AudioDeviceCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->audioDevices.size();
}

std::shared_ptr<ScriptedStream> ScriptedEngine::Stream(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    // Same rules as AudioDevice: creation order, null when out of range or destroyed.
    return index < state_->streams.size() ? state_->streams[index].lock() : nullptr;
}

std::size_t ScriptedEngine::StreamCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->streams.size();
}

}  // namespace orvane::scripted
