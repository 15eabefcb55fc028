/*
 * Applies the volume gain in place and wraps a libsonic stream (native rate, mono) that changes
 * speed and hands its output to a caller's consumer. SetSpeed builds or drops the stream. Write
 * feeds it and drains it, and Finish flushes it, drains the tail and starts a fresh stream. Reset
 * replaces the stream without draining. A null stream means pass-through, and a failed allocation
 * also leaves it that way.
 */
#include "speech/output/audio_stages.h"

#include <sonic.h>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kReadChunk = 4096;

sonicStream AsSonic(void* stream) { return static_cast<sonicStream>(stream); }

}  // namespace

void ApplyVolume(std::int16_t* samples, std::size_t count, std::uint16_t volume) {
    if (volume >= 100 || samples == nullptr) return;
    // Integer gain volume/100 with rounding toward zero: |result| <= |sample|.
    for (std::size_t i = 0; i < count; ++i) {
        // The sample is widened to 32 bits before multiplying so the product cannot overflow:
        // -32768 * 99 / 100 gives -32440.
        samples[i] = static_cast<std::int16_t>(std::int32_t{samples[i]} * volume / 100);
    }
}

SpeedStretcher::SpeedStretcher() = default;

SpeedStretcher::~SpeedStretcher() {
    if (stream_ != nullptr) sonicDestroyStream(AsSonic(stream_));
}

HRESULT SpeedStretcher::SetSpeed(float speed) {
    // The range test is negated so that a NaN speed, which fails every comparison, is refused as
    // well.
    if (!(speed >= 0.1f && speed <= 10.0f)) return E_INVALIDARG;
    if (stream_ != nullptr) {
        sonicDestroyStream(AsSonic(stream_));
        stream_ = nullptr;
    }
    speed_ = speed;
    // Speed 1 keeps no stream, so Write hands samples straight to the consumer.
    if (speed_ == 1.0f) return S_OK;
    stream_ = sonicCreateStream(static_cast<int>(kNativeSampleRate), 1);
    if (stream_ == nullptr) {
        speed_ = 1.0f;
        return E_OUTOFMEMORY;
    }
    sonicSetSpeed(AsSonic(stream_), speed_);
    return S_OK;
}

HRESULT SpeedStretcher::Write(const std::int16_t* samples, std::size_t count,
                              const SampleConsumer& consumer) {
    if (count == 0) return S_OK;
    if (stream_ == nullptr) return consumer(samples, count);
    // libsonic takes a non-const pointer and an int count.
    std::size_t offset = 0;
    while (offset < count) {
        // Feeding at most 65536 samples per call keeps the count within libsonic's int, and
        // draining after each piece keeps its buffer small.
        const int step = static_cast<int>(std::min<std::size_t>(count - offset, 1u << 16));
        if (sonicWriteShortToStream(AsSonic(stream_), const_cast<short*>(samples + offset), step) ==
            0) {
            return E_OUTOFMEMORY;
        }
        offset += static_cast<std::size_t>(step);
        const HRESULT status = Drain(consumer);
        if (Failed(status)) return status;
    }
    return S_OK;
}

HRESULT SpeedStretcher::Finish(const SampleConsumer& consumer) {
    if (stream_ == nullptr) return S_OK;
    if (sonicFlushStream(AsSonic(stream_)) == 0) return E_OUTOFMEMORY;
    const HRESULT status = Drain(consumer);
    Reset();
    return status;
}

void SpeedStretcher::Reset() {
    if (stream_ == nullptr) return;
    // libsonic has no reset: a fresh stream drops what the old one held.
    sonicDestroyStream(AsSonic(stream_));
    stream_ = sonicCreateStream(static_cast<int>(kNativeSampleRate), 1);
    if (stream_ != nullptr) {
        sonicSetSpeed(AsSonic(stream_), speed_);
    } else {
        // If no new stream can be made, speed falls back to 1 so that later writes pass through
        // unchanged.
        speed_ = 1.0f;
    }
}

HRESULT SpeedStretcher::Drain(const SampleConsumer& consumer) {
    buffer_.resize(kReadChunk);
    for (;;) {
        const int got = sonicReadShortFromStream(AsSonic(stream_), buffer_.data(), kReadChunk);
        if (got <= 0) return S_OK;
        const HRESULT status = consumer(buffer_.data(), static_cast<std::size_t>(got));
        if (Failed(status)) return status;
    }
}

}  // namespace orvane
