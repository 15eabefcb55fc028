// The voices and audio-output categories and their tokens. A voice token
// stands for one eSpeak NG voice; the one audio-output token stands for the
// default sound device.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech/speech_engine.h"

namespace orvane::espeak {

constexpr char16_t kDefaultAudioTokenId[] =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\AudioOutput\\Tokens\\Default";

class EspeakObjectToken final : public ISpObjectToken {
  public:
    HRESULT SetId(const char16_t* categoryId, const char16_t* tokenId,
                  bool createIfNotExist) override;
    HRESULT GetId(char16_t** tokenId) override;
    HRESULT GetStringValue(const char16_t* valueName, char16_t** value) override;
    HRESULT CreateInstance(std::shared_ptr<ISpAudio>* instance) override;

    // The eSpeak NG voice file this token names; empty for other tokens.
    std::string VoiceIdentifier() const;

  private:
    mutable std::mutex mutex_;
    std::u16string id_;
    bool isAudioOutput_ = false;
    std::string voiceIdentifier_;
    std::map<std::u16string, std::u16string> values_;  // "" = default value
};

class EspeakTokenEnumerator final : public IEnumSpObjectTokens {
  public:
    explicit EspeakTokenEnumerator(std::vector<std::shared_ptr<ISpObjectToken>> tokens)
        : tokens_(std::move(tokens)) {}
    HRESULT Next(std::uint32_t count, std::shared_ptr<ISpObjectToken>* tokens,
                 std::uint32_t* fetched) override;

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<ISpObjectToken>> tokens_;
    std::size_t next_ = 0;
};

class EspeakTokenCategory final : public ISpObjectTokenCategory {
  public:
    HRESULT SetId(const char16_t* categoryId, bool createIfNotExist) override;
    HRESULT EnumTokens(const char16_t* requiredAttributes, const char16_t* optionalAttributes,
                       std::shared_ptr<IEnumSpObjectTokens>* enumerator) override;
    HRESULT GetDefaultTokenId(char16_t** tokenId) override;

  private:
    enum class Kind { None, Voices, AudioOutput, Empty };
    HRESULT TokenIds(std::vector<std::u16string>* ids);

    std::mutex mutex_;
    Kind kind_ = Kind::None;
};

// The token of the voice an engine speaks with when none was set: the first
// the voices category enumerates.
HRESULT CreateDefaultVoiceToken(std::shared_ptr<ISpObjectToken>* token);

// The eSpeak NG voice behind any token: ours directly, another's by its id.
HRESULT VoiceIdentifierOf(ISpObjectToken* token, std::string* identifier);

}  // namespace orvane::espeak
