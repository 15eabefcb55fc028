// The engine's default output: the system's default sound device in the
// native format. It always answers for its format (22050 Hz 16-bit mono); the
// device itself is opened when a text is queued for it, so a machine without
// sound fails that Speak call rather than the engine's creation.
#pragma once

#include <memory>
#include <mutex>

#include "speech/output/audio_device.h"
#include "speech/output/pcm_sink.h"
#include "speech/speech_engine.h"

namespace orvane::espeak {

class DefaultAudioOutput final : public ISpStreamFormat, public IPcmSink {
  public:
    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) override;

    HRESULT Prepare() override;
    HRESULT BeginText() override;
    HRESULT WriteNative(const std::int16_t* samples, std::size_t count) override;
    HRESULT EndText() override;
    void Purge() override;
    HRESULT WriteStatus() const override;

  private:
    std::shared_ptr<AudioDevice> Device() const;

    mutable std::mutex mutex_;
    std::shared_ptr<AudioDevice> device_;
};

}  // namespace orvane::espeak
