// A speech engine for tests: voices and devices are data, every call can be
// made to fail in advance, and every call is recorded in order.
//
//   orvane::scripted::ScriptedEngine engine;
//   engine.AddVoice({u"voice-zh", {{u"804", u"中文女声"}}, u"Chinese"});
//   auto registration = engine.Register();          // SpVoice & co. into the factory
//   engine.SetStatusOnCall("SpVoice.Speak", 2, orvane::E_FAIL);  // only the 2nd Speak
//   engine.SetStatusFromCall("SpObjectTokenEnum.Next", 3, orvane::E_FAIL);  // 3rd on
//   engine.SetStatus("SpObjectToken.CreateInstance", orvane::E_FAIL);       // every one
//   ... run the code under test ...
//   EXPECT_EQ(engine.CallNames(), (std::vector<std::string>{"SpVoice.GetVoice", ...}));
//   EXPECT_EQ(engine.LastVoice()->OutputKind(), orvane::scripted::OutputKind::Default);
//
// Call names are "<object>.<method>": objects are SpVoice, SpObjectTokenCategory,
// SpObjectTokenEnum, SpObjectToken, SpAudio and SpStream; creation through the
// class factory is "<class>.Create". Calls are numbered from 1 per name.
// A scripted failure makes the call do nothing and return it; a scripted
// success status (e.g. S_FALSE) lets the call work and replaces its S_OK.
//
// Objects hand out fresh token objects on every enumeration, so two tokens of
// the same voice are different objects; a new SpVoice starts on a token object
// of its own for the first voice (see SetInitialVoice). SetVoice(null) leaves
// the engine with no voice token, and GetVoice then answers null.
// WaitUntilDone's result is scripted like any other: SetStatus("SpVoice.WaitUntilDone", ...).
// Texts render at once unless SetRenderTime gives a batch (texts queued to an
// idle voice) a duration: then WaitUntilDone blocks until that time is up or a
// purge comes, and GetStatus reports the characters rendered as rising evenly
// over it.
// GetOutputStream with the default output answers one SpAudio object per
// SpVoice (IsDefault()) in the configured default format.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/format_catalogue.h"
#include "speech/speech_engine.h"
#include "speech/status.h"
#include "speech/stream_format.h"

namespace orvane::scripted {

// A token as data: its id, its named string values and its default value.
struct TokenData {
    std::u16string id;
    std::map<std::u16string, std::u16string> values;
    std::optional<std::u16string> defaultValue;
};

struct CallRecord {
    std::string object;  // "SpVoice", "SpObjectToken", ...
    int instance = 0;    // 1, 2, ... per object kind; 0 when creation failed
    std::string method;
    std::string args;
    HRESULT status = S_OK;

    std::string Name() const { return object + "." + method; }
};

struct FileBinding {
    int stream = 0;  // instance number of the SpStream
    std::string path;
    SPFILEMODE mode = SPFM_OPEN_READONLY;
    GUID formatId = GUID_NULL;
    std::optional<WAVEFORMATEX> waveFormat;
    std::uint64_t eventInterest = 0;
    HRESULT status = S_OK;
    // Chosen before binding; WAV when the stream was never asked to encode.
    FileKind kind = FileKind::Wav;
    std::string title;
};

struct FormatSetting {
    int audio = 0;  // instance number of the SpAudio
    GUID formatId = GUID_NULL;
    std::optional<WAVEFORMATEX> waveFormat;
    HRESULT status = S_OK;
};

enum class OutputKind { Default, AudioDevice, FileStream, Other };

struct SpokenText {
    std::u16string text;
    std::uint32_t flags = 0;
    OutputKind output = OutputKind::Default;
    int outputInstance = 0;  // instance of the SpAudio or SpStream; 0 for the default
};

struct ScriptState;

// Common to every scripted object: its kind and instance number.
class ScriptedObject {
  public:
    virtual ~ScriptedObject() = default;
    const std::string& Kind() const { return kind_; }
    int Instance() const { return instance_; }
    std::string Label() const { return kind_ + "#" + std::to_string(instance_); }

  protected:
    ScriptedObject(std::shared_ptr<ScriptState> state, std::string kind);
    std::shared_ptr<ScriptState> state_;

  private:
    std::string kind_;
    int instance_;
};

class ScriptedToken : public ISpObjectToken, public ScriptedObject {
  public:
    explicit ScriptedToken(std::shared_ptr<ScriptState> state);
    ScriptedToken(std::shared_ptr<ScriptState> state, TokenData data, bool isAudioOutput);
    ~ScriptedToken() override;

    HRESULT SetId(const char16_t* categoryId, const char16_t* tokenId,
                  bool createIfNotExist) override;
    HRESULT GetId(char16_t** tokenId) override;
    HRESULT GetStringValue(const char16_t* valueName, char16_t** value) override;
    HRESULT CreateInstance(std::shared_ptr<ISpAudio>* instance) override;

    // Empty until the id is set.
    const std::u16string& TokenId() const { return data_.id; }
    bool IsAudioOutput() const { return isAudioOutput_; }

  private:
    TokenData data_;
    bool hasId_ = false;
    bool isAudioOutput_ = false;
};

class ScriptedTokenEnum : public IEnumSpObjectTokens, public ScriptedObject {
  public:
    ScriptedTokenEnum(std::shared_ptr<ScriptState> state, std::vector<TokenData> tokens,
                      bool audioOutputs);
    HRESULT Next(std::uint32_t count, std::shared_ptr<ISpObjectToken>* tokens,
                 std::uint32_t* fetched) override;

  private:
    std::vector<TokenData> tokens_;
    bool audioOutputs_;
    std::size_t next_ = 0;
};

class ScriptedCategory : public ISpObjectTokenCategory, public ScriptedObject {
  public:
    explicit ScriptedCategory(std::shared_ptr<ScriptState> state);
    HRESULT SetId(const char16_t* categoryId, bool createIfNotExist) override;
    HRESULT EnumTokens(const char16_t* requiredAttributes, const char16_t* optionalAttributes,
                       std::shared_ptr<IEnumSpObjectTokens>* enumerator) override;
    HRESULT GetDefaultTokenId(char16_t** tokenId) override;

  private:
    enum class Which { None, Voices, AudioOutputs, Empty };
    Which which_ = Which::None;
};

class ScriptedAudio : public ISpAudio, public ScriptedObject {
  public:
    // isDefault: the engine's default output rather than a device from a token.
    ScriptedAudio(std::shared_ptr<ScriptState> state, bool isDefault);
    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) override;
    HRESULT SetFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) override;

    bool IsDefault() const { return isDefault_; }
    GUID FormatId() const;
    std::optional<WAVEFORMATEX> WaveFormat() const;

  private:
    bool isDefault_;
    // Unset: the engine's configured default output format.
    std::optional<std::pair<GUID, std::optional<WAVEFORMATEX>>> format_;
};

// Both file stream classes: the plain one and the encoding one.
class ScriptedStream : public ISpEncodedStream, public ScriptedObject {
  public:
    explicit ScriptedStream(std::shared_ptr<ScriptState> state);
    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) override;
    HRESULT BindToFile(const std::string& path, SPFILEMODE mode, const GUID* formatId,
                       const WAVEFORMATEX* waveFormat, std::uint64_t eventInterest) override;
    HRESULT SetEncoding(FileKind kind, const FileTags& tags) override;
    HRESULT Close() override;

    bool IsBound() const;
    std::string Path() const;

  private:
    std::optional<FileBinding> binding_;
    FileKind kind_ = FileKind::Wav;
    std::string title_;
};

class ScriptedVoice : public ISpVoice, public ScriptedObject {
  public:
    explicit ScriptedVoice(std::shared_ptr<ScriptState> state);

    HRESULT Speak(const char16_t* text, std::uint32_t flags, std::uint32_t* streamNumber) override;
    HRESULT Resume() override;
    HRESULT SetOutput(std::shared_ptr<ISpStreamFormat> output, bool allowFormatChanges) override;
    HRESULT GetOutputStream(std::shared_ptr<ISpStreamFormat>* stream) override;
    HRESULT GetVoice(std::shared_ptr<ISpObjectToken>* token) override;
    HRESULT SetVoice(std::shared_ptr<ISpObjectToken> token) override;
    HRESULT SetInterest(std::uint64_t eventInterest, std::uint64_t queuedInterest) override;
    HRESULT GetRate(std::int32_t* rate) override;
    HRESULT SetRate(std::int32_t rate) override;
    HRESULT GetVolume(std::uint16_t* volume) override;
    HRESULT SetVolume(std::uint16_t volume) override;
    HRESULT WaitUntilDone(std::uint32_t timeoutMs) override;
    HRESULT GetStatus(SPVOICESTATUS* status) override;

    // Observable state. The output is null while the default output is in use.
    std::shared_ptr<ISpStreamFormat> CurrentOutput() const;
    OutputKind CurrentOutputKind() const;
    std::shared_ptr<ISpObjectToken> CurrentVoice() const;
    std::int32_t Rate() const;
    std::uint16_t Volume() const;
    std::vector<SpokenText> SpokenTexts() const;
    // Texts queued since the last purge or WaitUntilDone.
    std::size_t PendingTexts() const;
    int PurgeCount() const;
    int ResumeCount() const;
    std::uint64_t EventInterest() const;
    std::uint64_t QueuedInterest() const;

  private:
    std::shared_ptr<ISpStreamFormat> output_;
    std::shared_ptr<ScriptedAudio> defaultOutput_;
    std::shared_ptr<ISpObjectToken> voice_;
    std::int32_t rate_ = 0;
    std::uint16_t volume_ = 100;
    std::vector<SpokenText> spoken_;
    std::size_t pending_ = 0;
    std::uint64_t charsQueued_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
    int purges_ = 0;
    int resumes_ = 0;
    std::uint64_t eventInterest_ = 0;
    std::uint64_t queuedInterest_ = 0;
};

class ScriptedEngine {
  public:
    // Removes the scripted classes from the class factory when it ends.
    class Registration {
      public:
        Registration() = default;
        explicit Registration(bool active) : active_(active) {}
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

      private:
        bool active_ = false;
    };

    // No voices, one audio output token (the default, with a device), the
    // default output at 22050 Hz 16-bit mono, rate 0, volume 100.
    ScriptedEngine();

    // Data.
    void AddVoice(TokenData voice);
    void SetVoices(std::vector<TokenData> voices);
    void SetVoicesCategoryExists(bool exists);
    void SetAudioOutputCategoryExists(bool exists);
    void SetAudioOutputs(std::vector<TokenData> tokens);
    // Empty: the category has no default token (GetDefaultTokenId fails).
    void SetAudioOutputDefaultTokenId(std::u16string id);
    // Without a device, creating the audio object fails and so does speaking
    // to the default output.
    void SetAudioDeviceAvailable(bool available);
    void SetDefaultOutputFormat(const GUID& formatId, std::optional<WAVEFORMATEX> waveFormat);
    void SetDefaultOutputFormat(SPSTREAMFORMAT catalogueId);
    // Index into the voices of the token a new SpVoice starts with; none: no voice.
    void SetInitialVoice(std::optional<std::size_t> voiceIndex);
    void SetInitialRate(std::int32_t rate);
    void SetInitialVolume(std::uint16_t volume);
    // How long each batch of texts takes to render; 0 (the default): at once.
    void SetRenderTime(std::chrono::milliseconds duration);

    // Statuses set in advance, by call name.
    void SetStatus(const std::string& call, HRESULT status);
    void SetStatusOnCall(const std::string& call, int n, HRESULT status);
    void SetStatusFromCall(const std::string& call, int n, HRESULT status);
    void ClearStatuses();

    // Puts SpVoice, SpObjectTokenCategory, SpObjectToken and SpStream into the
    // class factory; the returned guard removes them again.
    [[nodiscard]] Registration Register();
    static void Unregister();

    // Objects made directly, without the factory (and without a Create record).
    std::shared_ptr<ScriptedVoice> NewVoice();
    std::shared_ptr<ScriptedCategory> NewCategory();
    std::shared_ptr<ScriptedToken> NewToken();
    std::shared_ptr<ScriptedStream> NewStream();
    std::shared_ptr<ScriptedAudio> NewAudio();

    // Records.
    std::vector<CallRecord> Calls() const;
    std::vector<std::string> CallNames() const;
    std::vector<CallRecord> CallsTo(std::string_view name) const;
    int CallCount(std::string_view name) const;
    // Forgets the call log, file bindings, format settings and token releases.
    void ClearCalls();
    std::vector<FileBinding> FileBindings() const;
    std::vector<FormatSetting> FormatSettings() const;
    // Ids of token objects destroyed so far, in order.
    std::vector<std::u16string> ReleasedTokens() const;
    // Token objects alive now.
    int LiveTokens() const;

    // Objects still alive, by creation order (null when already destroyed).
    // Audio devices are those made from the audio-output token or NewAudio,
    // not the default outputs; streams are those made by the factory or NewStream.
    std::shared_ptr<ScriptedVoice> LastVoice() const;
    std::shared_ptr<ScriptedAudio> AudioDevice(std::size_t index) const;
    std::size_t AudioDeviceCount() const;
    std::shared_ptr<ScriptedStream> Stream(std::size_t index) const;
    std::size_t StreamCount() const;

    std::shared_ptr<ScriptState> State() const { return state_; }

  private:
    std::shared_ptr<ScriptState> state_;
};

// UTF-16 to UTF-8, for records and messages.
std::string ToUtf8(std::u16string_view text);
// "22050Hz 16bit 1ch", "SPDFID_Text", "GUID_NULL", ...
std::string DescribeFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat);

}  // namespace orvane::scripted
