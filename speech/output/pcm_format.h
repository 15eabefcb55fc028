// The PCM layouts an output can take: the 36 formats of the catalogue, all
// reached from the engine's native 22050 Hz 16-bit mono.
#pragma once

#include <cstdint>

#include "speech/status.h"
#include "speech/stream_format.h"

namespace orvane {

struct PcmFormat {
    std::uint32_t sampleRate = 22050;
    std::uint16_t channels = 1;        // 1 or 2
    std::uint16_t bitsPerSample = 16;  // 8 (unsigned) or 16 (signed little-endian)

    std::uint32_t BlockAlign() const { return channels * bitsPerSample / 8u; }
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

constexpr PcmFormat kNativePcmFormat{22050, 1, 16};

// S_OK when the record is plain PCM in one of the 36 formats with consistent
// block alignment and byte rate; E_INVALIDARG for a malformed record
// (zero channels, wrong block alignment or byte rate), SPERR_UNSUPPORTED_FORMAT
// for a well-formed one we do not produce (other rates, 24 bits, 6 channels).
HRESULT ValidateWaveFormat(const WAVEFORMATEX& waveFormat);

// The same check for a (GUID, block) pair: the GUID must be SPDFID_WaveFormatEx
// and the block present.
HRESULT ValidateStreamFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat);

PcmFormat PcmFormatOf(const WAVEFORMATEX& waveFormat);
WAVEFORMATEX WaveFormatOf(const PcmFormat& format);

// A task-allocated copy of the record, as GetFormat hands out. Null when the
// allocation fails.
WAVEFORMATEX* AllocWaveFormat(const PcmFormat& format);

// What every GetFormat of ours answers: SPDFID_WaveFormatEx with a fresh copy
// of the record, or E_OUTOFMEMORY with GUID_NULL and no block. Both pointers
// must be valid.
HRESULT HandOutWaveFormat(const PcmFormat& format, GUID* formatId, WAVEFORMATEX** waveFormat);

}  // namespace orvane
