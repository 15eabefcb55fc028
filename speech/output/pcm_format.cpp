#include "speech/output/pcm_format.h"

#include <algorithm>
#include <array>

#include "speech/task_allocator.h"

namespace orvane {

namespace {

constexpr std::array<std::uint32_t, 9> kRates = {8000,  11025, 12000, 16000, 22050,
                                                 24000, 32000, 44100, 48000};

bool IsOfferedRate(std::uint32_t rate) {
    return std::find(kRates.begin(), kRates.end(), rate) != kRates.end();
}

}  // namespace

HRESULT ValidateWaveFormat(const WAVEFORMATEX& waveFormat) {
    if (waveFormat.wFormatTag != WAVE_FORMAT_PCM) return SPERR_UNSUPPORTED_FORMAT;
    if (waveFormat.nChannels == 0 || waveFormat.wBitsPerSample == 0 ||
        waveFormat.nSamplesPerSec == 0 || waveFormat.wBitsPerSample % 8 != 0) {
        return E_INVALIDARG;
    }
    const std::uint32_t blockAlign = waveFormat.nChannels * (waveFormat.wBitsPerSample / 8u);
    if (waveFormat.nBlockAlign != blockAlign ||
        waveFormat.nAvgBytesPerSec != std::uint64_t{waveFormat.nSamplesPerSec} * blockAlign) {
        return E_INVALIDARG;
    }
    if (waveFormat.nChannels > 2 ||
        (waveFormat.wBitsPerSample != 8 && waveFormat.wBitsPerSample != 16) ||
        !IsOfferedRate(waveFormat.nSamplesPerSec)) {
        return SPERR_UNSUPPORTED_FORMAT;
    }
    return S_OK;
}

HRESULT ValidateStreamFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) {
    if (formatId != SPDFID_WaveFormatEx || waveFormat == nullptr) return E_INVALIDARG;
    return ValidateWaveFormat(*waveFormat);
}

PcmFormat PcmFormatOf(const WAVEFORMATEX& waveFormat) {
    return PcmFormat{waveFormat.nSamplesPerSec, waveFormat.nChannels, waveFormat.wBitsPerSample};
}

WAVEFORMATEX WaveFormatOf(const PcmFormat& format) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.sampleRate;
    wave.nBlockAlign = static_cast<std::uint16_t>(format.BlockAlign());
    wave.nAvgBytesPerSec = format.sampleRate * format.BlockAlign();
    wave.wBitsPerSample = format.bitsPerSample;
    wave.cbSize = 0;
    return wave;
}

WAVEFORMATEX* AllocWaveFormat(const PcmFormat& format) {
    auto* block = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (block != nullptr) *block = WaveFormatOf(format);
    return block;
}

}  // namespace orvane
