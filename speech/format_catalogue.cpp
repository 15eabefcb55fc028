/*
 * Converts between catalogue format ids and the (GUID, wave block) pairs StreamFormat holds,
 * allocating each block with CoTaskMemAlloc and handing it to the pair.
 */
#include "speech/format_catalogue.h"

#include "speech/task_allocator.h"

namespace orvane {

namespace {

// The rate's index in the table, or -1.
int RateIndex(std::uint32_t samplesPerSec) {
    for (std::size_t i = 0; i < kCatalogueRates.size(); ++i) {
        if (kCatalogueRates[i] == samplesPerSec) return static_cast<int>(i);
    }
    return -1;
}

bool HasZeroField(const WAVEFORMATEX& wave) {
    return wave.nAvgBytesPerSec == 0 || wave.nBlockAlign == 0 || wave.nChannels == 0;
}

}  // namespace

HRESULT FormatFromId(SPSTREAMFORMAT id, StreamFormat* format) {
    if (format == nullptr) return E_POINTER;
    format->Clear();
    if (!IsCatalogueId(id)) return E_INVALIDARG;
    auto* wave = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (wave == nullptr) return E_OUTOFMEMORY;
    *wave = WaveFormatOfCatalogueId(id);
    format->Assign(SPDFID_WaveFormatEx, wave);
    return S_OK;
}

HRESULT FormatFromStream(ISpStreamFormat* stream, StreamFormat* format) {
    if (format == nullptr) return E_POINTER;
    format->Clear();
    if (stream == nullptr) return E_POINTER;

    GUID formatId = GUID_NULL;
    WAVEFORMATEX* received = nullptr;
    const HRESULT status = stream->GetFormat(&formatId, &received);
    // Owning the block at once frees it on every early return below; release hands it to the pair
    // only on success.
    TaskMemPtr<WAVEFORMATEX> wave(received);
    // A failing stream may still have handed out a block; it is dropped here.
    if (Failed(status)) return status;

    if (wave) {
        // A PCM block carries no extra bytes, so whatever cbSize the stream reported is set to 0.
        if (wave->wFormatTag == WAVE_FORMAT_PCM) wave->cbSize = 0;
        if (HasZeroField(*wave)) return E_INVALIDARG;
    }
    format->Assign(formatId, wave.release());
    return status;
}

SPSTREAMFORMAT IdFromFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) {
    if (formatId == GUID_NULL) return SPSF_NoAssignedFormat;
    if (formatId == SPDFID_Text) return SPSF_Text;
    if (formatId != SPDFID_WaveFormatEx || waveFormat == nullptr) return SPSF_NonStandardFormat;

    const WAVEFORMATEX& wave = *waveFormat;
    const bool channelsOk = wave.nChannels == 1 || wave.nChannels == 2;
    const bool bitsOk = wave.wBitsPerSample == 8 || wave.wBitsPerSample == 16;
    const int rate = RateIndex(wave.nSamplesPerSec);
    // A wave block the catalogue cannot express is reported as extended rather than refused.
    if (wave.wFormatTag != WAVE_FORMAT_PCM || !channelsOk || !bitsOk || rate < 0) {
        return SPSF_ExtendedAudioFormat;
    }
    // The inverse of WaveFormatOfCatalogueId: four ids per rate, +2 for 16 bits, +1 for stereo.
    // Example: 22050 Hz, 16-bit mono has rate index 4, so 4 + 16 + 2 = 22.
    return kFirstCatalogueId + 4 * rate + (wave.wBitsPerSample == 16 ? 2 : 0) +
           (wave.nChannels == 2 ? 1 : 0);
}

SPSTREAMFORMAT IdFromFormat(const StreamFormat& format) {
    return IdFromFormat(format.FormatId(), format.WaveFormat());
}

}  // namespace orvane
