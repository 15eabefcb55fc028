/*
 * Checks Windows wave-format records and converts between them and PcmFormat, and hands out
 * task-allocated copies for GetFormat. A non-PCM tag is unsupported, structural faults are
 * E_INVALIDARG, and a well-formed layout is accepted only when the catalogue knows its id.
 */
#include "speech/output/pcm_format.h"

#include "speech/format_catalogue.h"
#include "speech/task_allocator.h"

namespace orvane {

HRESULT ValidateWaveFormat(const WAVEFORMATEX& waveFormat) {
    // A non-PCM tag is checked first, so it is reported as unsupported, not as malformed.
    if (waveFormat.wFormatTag != WAVE_FORMAT_PCM) return SPERR_UNSUPPORTED_FORMAT;
    if (waveFormat.nChannels == 0 || waveFormat.wBitsPerSample == 0 ||
        waveFormat.nSamplesPerSec == 0 || waveFormat.wBitsPerSample % 8 != 0) {
        return E_INVALIDARG;
    }
    // For example, 2 channels of 16 bits give a 4-byte block, and 22050 Hz then needs an
    // nAvgBytesPerSec of 88200.
    const std::uint32_t blockAlign = waveFormat.nChannels * (waveFormat.wBitsPerSample / 8u);
    if (waveFormat.nBlockAlign != blockAlign ||
        waveFormat.nAvgBytesPerSec != std::uint64_t{waveFormat.nSamplesPerSec} * blockAlign) {
        return E_INVALIDARG;
    }
    // Well formed; whether we produce it is the catalogue's answer.
    if (!IsCatalogueId(IdFromFormat(SPDFID_WaveFormatEx, &waveFormat))) {
        return SPERR_UNSUPPORTED_FORMAT;
    }
    return S_OK;
}

HRESULT ValidateStreamFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) {
    if (formatId != SPDFID_WaveFormatEx || waveFormat == nullptr) return E_INVALIDARG;
    return ValidateWaveFormat(*waveFormat);
}

PcmFormat PcmFormatOf(const WAVEFORMATEX& waveFormat) {
    // The fields are copied without checks, so callers validate the record first.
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
    // The block comes from the COM task allocator, so whoever receives it frees it with
    // CoTaskMemFree.
    auto* block = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (block != nullptr) *block = WaveFormatOf(format);
    return block;
}

HRESULT HandOutWaveFormat(const PcmFormat& format, GUID* formatId, WAVEFORMATEX** waveFormat) {
    *waveFormat = AllocWaveFormat(format);
    if (*waveFormat == nullptr) {
        *formatId = GUID_NULL;
        return E_OUTOFMEMORY;
    }
    *formatId = SPDFID_WaveFormatEx;
    return S_OK;
}

}  // namespace orvane
