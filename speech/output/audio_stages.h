// Small processing stages the engine's worker applies to native samples
// before they reach an output: the volume gain and the slow-down below the
// engine's lowest speaking rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "speech/output/pcm_sink.h"
#include "speech/status.h"

namespace orvane {

// Volume 0..100 as a linear gain, in place; 100 leaves samples unchanged, and
// since the gain never exceeds 1 nothing can clip. Values above 100 are
// treated as 100.
void ApplyVolume(std::int16_t* samples, std::size_t count, std::uint16_t volume);

// Receives native samples from a stage.
using SampleConsumer = std::function<HRESULT(const std::int16_t* samples, std::size_t count)>;

// Time stretch on libsonic at the native rate, pitch kept. A speed below 1
// makes speech slower (0.5 = twice as long). Speed 1 passes samples through
// untouched.
class SpeedStretcher {
  public:
    SpeedStretcher();
    ~SpeedStretcher();
    SpeedStretcher(const SpeedStretcher&) = delete;
    SpeedStretcher& operator=(const SpeedStretcher&) = delete;

    // E_INVALIDARG unless 0.1 <= speed <= 10; E_OUTOFMEMORY if libsonic
    // cannot make its stream. Drops any state.
    HRESULT SetSpeed(float speed);
    float Speed() const { return speed_; }

    HRESULT Write(const std::int16_t* samples, std::size_t count, const SampleConsumer& consumer);
    // End of a text: flushes what libsonic holds back and readies for the next text.
    HRESULT Finish(const SampleConsumer& consumer);
    // Drops whatever libsonic holds (a purge).
    void Reset();

  private:
    HRESULT Drain(const SampleConsumer& consumer);

    float speed_ = 1.0f;
    void* stream_ = nullptr;  // sonicStream
    std::vector<std::int16_t> buffer_;
};

}  // namespace orvane
