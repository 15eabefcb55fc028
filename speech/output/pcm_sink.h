// Where the voice engine's worker puts rendered speech. Both the audio device
// and the file stream are sinks; each converts the engine's native samples
// (22050 Hz, 16-bit signed, mono) into its own wave format as they stream in.
// The engine reaches the sink of an output object with
// std::dynamic_pointer_cast<IPcmSink> (AudioDevice, WavFileStream).
#pragma once

#include <cstddef>
#include <cstdint>

#include "speech/status.h"

namespace orvane {

constexpr std::uint32_t kNativeSampleRate = 22050;

class IPcmSink {
  public:
    virtual ~IPcmSink() = default;

    // Called on the caller's thread when a text is queued for this sink, so an
    // output that cannot be opened fails the Speak call. Idempotent.
    virtual HRESULT Prepare() = 0;

    // Called on the worker thread, in order, for each text.
    virtual HRESULT BeginText() = 0;
    virtual HRESULT WriteNative(const std::int16_t* samples, std::size_t count) = 0;
    // Drains the converter and, for a device, waits until the sound has played.
    virtual HRESULT EndText() = 0;

    // Drops whatever is buffered or playing (a purge); callable from any thread.
    virtual void Purge() = 0;

    // The first write failure since the sink was bound, or S_OK.
    virtual HRESULT WriteStatus() const = 0;
};

}  // namespace orvane
