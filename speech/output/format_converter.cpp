#include "speech/output/format_converter.h"

#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvane {

namespace {

// Native samples converted per step, so buffers stay small whatever the caller
// hands in, and each step is written in one call of some tens of kilobytes
// even at 8 kHz 8-bit.
constexpr std::size_t kStepSamples = 32768;

std::uint8_t ToUnsigned8(std::int16_t sample) {
    // Round to the nearest 8-bit step; the top of the range would round past 127.
    const int rounded = std::min((sample + 128) >> 8, 127);
    return static_cast<std::uint8_t>(rounded + 128);
}

}  // namespace

// libsoxr from 22050 Hz to the output rate, 16-bit in and out (soxr saturates
// its integer output, so overshoot near full scale clips instead of wrapping).
class FormatConverter::Resampler {
  public:
    explicit Resampler(std::uint32_t outputRate) : ratio_(double(outputRate) / kNativeSampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        soxr_io_spec_t ioNoDither = io;
        ioNoDither.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_ =
            soxr_create(kNativeSampleRate, outputRate, 1, &error, &ioNoDither, &quality, nullptr);
        if (error != nullptr) soxr_ = nullptr;
    }
    ~Resampler() { soxr_delete(soxr_); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool Ok() const { return soxr_ != nullptr; }

    // Feeds `count` samples (all of them); what comes out is the first
    // `*produced` samples of `out`. `out` only ever grows, so a steady stream
    // of steps neither reallocates nor clears it.
    HRESULT Process(const std::int16_t* in, std::size_t count, std::vector<std::int16_t>* out,
                    std::size_t* produced) {
        *produced = 0;
        std::size_t offset = 0;
        do {
            const std::size_t room = OutputRoom(count - offset);
            Reserve(out, *produced + room);
            std::size_t consumed = 0;
            std::size_t made = 0;
            if (soxr_process(soxr_, in + offset, count - offset, &consumed, out->data() + *produced,
                             room, &made) != nullptr) {
                return E_FAIL;
            }
            *produced += made;
            offset += consumed;
        } while (offset < count);
        return S_OK;
    }

    // End of input: one piece of what soxr still holds, in the first
    // `*produced` samples of `out`; none when drained.
    HRESULT Drain(std::vector<std::int16_t>* out, std::size_t* produced) {
        *produced = 0;
        Reserve(out, kStepSamples);
        if (soxr_process(soxr_, nullptr, 0, nullptr, out->data(), kStepSamples, produced) !=
            nullptr) {
            return E_FAIL;
        }
        return S_OK;
    }

    void Clear() { soxr_clear(soxr_); }

  private:
    static void Reserve(std::vector<std::int16_t>* out, std::size_t size) {
        if (out->size() < size) out->resize(size);
    }

    std::size_t OutputRoom(std::size_t inputLeft) const {
        return static_cast<std::size_t>(double(inputLeft) * ratio_) + 64;
    }

    double ratio_;
    soxr_t soxr_ = nullptr;
};

// The WAV byte order is the machine's (checked below), so a 16-bit sample
// goes out as it is, and a stereo frame is the sample twice in one word.
static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");

namespace {

// Frames are made in fixed blocks through a small buffer of their own: loops
// the compiler vectorises at -O2, with nothing to check for overlap with
// `out` and no remainder inside; the last few frames go one by one.
template <typename Frame, typename MakeFrame>
void PackInBlocks(const std::int16_t* samples, std::size_t count, std::uint8_t* out,
                  MakeFrame make) {
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        Frame block[kBlock];
        for (std::size_t k = 0; k < kBlock; ++k) block[k] = make(samples[i + k]);
        std::memcpy(out + i * sizeof(Frame), block, sizeof block);
    }
    for (; i < count; ++i) {
        const Frame frame = make(samples[i]);
        std::memcpy(out + i * sizeof(Frame), &frame, sizeof frame);
    }
}

}  // namespace

void PackSamples(const std::int16_t* samples, std::size_t count, const PcmFormat& format,
                 std::uint8_t* out) {
    const bool stereo = format.channels == 2;
    if (format.bitsPerSample == 8) {
        if (!stereo) {
            PackInBlocks<std::uint8_t>(samples, count, out,
                                       [](std::int16_t s) { return ToUnsigned8(s); });
            return;
        }
        PackInBlocks<std::uint16_t>(samples, count, out, [](std::int16_t s) {
            return static_cast<std::uint16_t>(ToUnsigned8(s) * 0x0101u);
        });
        return;
    }
    if (!stereo) {
        std::memcpy(out, samples, count * sizeof(std::int16_t));
        return;
    }
    PackInBlocks<std::uint32_t>(samples, count, out, [](std::int16_t s) {
        const auto bits = static_cast<std::uint32_t>(static_cast<std::uint16_t>(s));
        return bits | (bits << 16);
    });
}

FormatConverter::FormatConverter() = default;
FormatConverter::~FormatConverter() = default;

HRESULT FormatConverter::Configure(const PcmFormat& output) {
    if ((output.channels != 1 && output.channels != 2) ||
        (output.bitsPerSample != 8 && output.bitsPerSample != 16) || output.sampleRate == 0) {
        return SPERR_UNSUPPORTED_FORMAT;
    }
    std::unique_ptr<Resampler> resampler;
    if (output.sampleRate != kNativeSampleRate) {
        resampler = std::make_unique<Resampler>(output.sampleRate);
        if (!resampler->Ok()) return E_OUTOFMEMORY;
    }
    output_ = output;
    resampler_ = std::move(resampler);
    return S_OK;
}

HRESULT FormatConverter::Write(const std::int16_t* samples, std::size_t count,
                               const ByteConsumer& consumer) {
    if (count == 0) return S_OK;
    if (samples == nullptr) return E_POINTER;
    if (IsIdentity()) {
        return consumer(reinterpret_cast<const std::uint8_t*>(samples),
                        count * sizeof(std::int16_t));
    }
    for (std::size_t offset = 0; offset < count; offset += kStepSamples) {
        const std::size_t step = std::min(kStepSamples, count - offset);
        HRESULT status = S_OK;
        if (resampler_ == nullptr) {
            status = Emit(samples + offset, step, consumer);
        } else {
            std::size_t produced = 0;
            status = resampler_->Process(samples + offset, step, &resampled_, &produced);
            if (Succeeded(status)) status = Emit(resampled_.data(), produced, consumer);
        }
        if (Failed(status)) return status;
    }
    return S_OK;
}

HRESULT FormatConverter::Finish(const ByteConsumer& consumer) {
    if (resampler_ == nullptr) return S_OK;
    HRESULT status = S_OK;
    for (;;) {
        std::size_t produced = 0;
        status = resampler_->Drain(&resampled_, &produced);
        if (Failed(status) || produced == 0) break;
        status = Emit(resampled_.data(), produced, consumer);
        if (Failed(status)) break;
    }
    resampler_->Clear();
    return status;
}

void FormatConverter::Reset() {
    if (resampler_ != nullptr) resampler_->Clear();
}

HRESULT FormatConverter::Emit(const std::int16_t* samples, std::size_t count,
                              const ByteConsumer& consumer) {
    if (count == 0) return S_OK;
    // Grow-only for the same reason as the resampler's buffer.
    const std::size_t size = count * output_.BlockAlign();
    if (bytes_.size() < size) bytes_.resize(size);
    PackSamples(samples, count, output_, bytes_.data());
    return consumer(bytes_.data(), size);
}

}  // namespace orvane
