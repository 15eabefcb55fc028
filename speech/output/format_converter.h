// Streaming conversion of the engine's native samples (22050 Hz, 16-bit
// signed, mono) into one output format: libsoxr for the rate, channel
// duplication, then 16-bit signed to 8-bit unsigned. Memory is bounded by the
// size of one Write call plus the resampler's state; nothing accumulates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "speech/output/pcm_format.h"
#include "speech/output/pcm_sink.h"
#include "speech/status.h"

namespace orvane {

// Receives converted bytes (whole frames of the output format). A failing
// status stops the conversion and is passed back to the caller.
using ByteConsumer = std::function<HRESULT(const std::uint8_t* bytes, std::size_t count)>;

class FormatConverter {
  public:
    FormatConverter();
    ~FormatConverter();
    FormatConverter(const FormatConverter&) = delete;
    FormatConverter& operator=(const FormatConverter&) = delete;

    // Sets the output format and drops any state. SPERR_UNSUPPORTED_FORMAT
    // for a layout that is not one of the 36; E_OUTOFMEMORY if libsoxr fails.
    HRESULT Configure(const PcmFormat& output);
    const PcmFormat& Output() const { return output_; }
    // True when the output is the native format: bytes pass through unchanged.
    bool IsIdentity() const { return output_ == kNativePcmFormat; }

    // Converts native samples and hands the result to `consumer`, possibly in
    // several pieces; the resampler may hold some samples back until Finish.
    HRESULT Write(const std::int16_t* samples, std::size_t count, const ByteConsumer& consumer);
    // End of a text: drains the resampler into `consumer` and readies the
    // converter for the next text.
    HRESULT Finish(const ByteConsumer& consumer);
    // Drops whatever the resampler holds (a purge) without output.
    void Reset();

  private:
    class Resampler;

    HRESULT Emit(const std::int16_t* samples, std::size_t count, const ByteConsumer& consumer);

    PcmFormat output_ = kNativePcmFormat;
    std::unique_ptr<Resampler> resampler_;
    std::vector<std::int16_t> resampled_;
    std::vector<std::uint8_t> bytes_;
};

// Native mono 16-bit samples to the output layout (no rate change): channel
// duplication and, for 8 bits, conversion to unsigned with rounding that
// saturates. `out` must hold count * format.BlockAlign() bytes.
void PackSamples(const std::int16_t* samples, std::size_t count, const PcmFormat& format,
                 std::uint8_t* out);

}  // namespace orvane
