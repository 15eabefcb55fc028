/*
 * Forwards each PCM sink call to a sound device that Prepare opens on first need and keeps under
 * the mutex. Until then BeginText, WriteNative and EndText fail with SPERR_AUDIO_DEVICE, Purge
 * does nothing and WriteStatus reports S_OK; GetFormat answers with the native format without
 * touching the device.
 */
#include "speech/espeak/default_output.h"

#include "speech/output/pcm_format.h"

namespace orvane::espeak {

HRESULT DefaultAudioOutput::GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) {
    if (formatId == nullptr || waveFormat == nullptr) return E_POINTER;
    return HandOutWaveFormat(kNativePcmFormat, formatId, waveFormat);
}

std::shared_ptr<AudioDevice> DefaultAudioOutput::Device() const {
    // The pointer is copied under the lock so callers use the device without holding the mutex.
    std::lock_guard lock(mutex_);
    return device_;
}

HRESULT DefaultAudioOutput::Prepare() {
    std::shared_ptr<AudioDevice> device = Device();
    if (!device) {
        HRESULT status = CreateDefaultAudioDevice(&device);
        if (Failed(status)) return status;
        // The device is created outside the lock, so two callers may each create one; only the
        // first stored is kept and both use it.
        std::lock_guard lock(mutex_);
        if (!device_) device_ = device;
        device = device_;
    }
    return device->Prepare();
}

HRESULT DefaultAudioOutput::BeginText() {
    auto device = Device();
    return device ? device->BeginText() : SPERR_AUDIO_DEVICE;
}

HRESULT DefaultAudioOutput::WriteNative(const std::int16_t* samples, std::size_t count) {
    auto device = Device();
    return device ? device->WriteNative(samples, count) : SPERR_AUDIO_DEVICE;
}

HRESULT DefaultAudioOutput::EndText() {
    auto device = Device();
    return device ? device->EndText() : SPERR_AUDIO_DEVICE;
}

void DefaultAudioOutput::Purge() {
    if (auto device = Device()) device->Purge();
}

HRESULT DefaultAudioOutput::WriteStatus() const {
    auto device = Device();
    return device ? device->WriteStatus() : S_OK;
}

}  // namespace orvane::espeak
