// The 36 uncompressed PCM output formats the program offers, and the
// conversions between a format id, a stream's format and the (GUID, wave
// block) pair the engine exchanges.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "speech/speech_engine.h"
#include "speech/status.h"
#include "speech/stream_format.h"

namespace orvane {

using SPSTREAMFORMAT = std::int32_t;

// Ids outside the catalogue that IdFromFormat gives.
constexpr SPSTREAMFORMAT SPSF_Default = -1;
constexpr SPSTREAMFORMAT SPSF_NoAssignedFormat = 0;
constexpr SPSTREAMFORMAT SPSF_Text = 1;
constexpr SPSTREAMFORMAT SPSF_NonStandardFormat = 2;    // no wave block, or another GUID
constexpr SPSTREAMFORMAT SPSF_ExtendedAudioFormat = 3;  // a wave block we do not offer

constexpr SPSTREAMFORMAT kFirstCatalogueId = 4;
constexpr SPSTREAMFORMAT kLastCatalogueId = 39;

constexpr std::array<std::uint32_t, 9> kCatalogueRates = {8000,  11025, 12000, 16000, 22050,
                                                          24000, 32000, 44100, 48000};

struct FormatCatalogueEntry {
    std::u16string_view displayName;
    SPSTREAMFORMAT id;
};

// Table order is the order in which the format list is filled.
constexpr std::array<FormatCatalogueEntry, 36> kFormatCatalogue = {{
    {u"8kHz 8 Bit Mono", 4},      {u"8kHz 8 Bit Stereo", 5},    {u"8kHz 16 Bit Mono", 6},
    {u"8kHz 16 Bit Stereo", 7},   {u"11kHz 8 Bit Mono", 8},     {u"11kHz 8 Bit Stereo", 9},
    {u"11kHz 16 Bit Mono", 10},   {u"11kHz 16 Bit Stereo", 11}, {u"12kHz 8 Bit Mono", 12},
    {u"12kHz 8 Bit Stereo", 13},  {u"12kHz 16 Bit Mono", 14},   {u"12kHz 16 Bit Stereo", 15},
    {u"16kHz 8 Bit Mono", 16},    {u"16kHz 8 Bit Stereo", 17},  {u"16kHz 16 Bit Mono", 18},
    {u"16kHz 16 Bit Stereo", 19}, {u"22kHz 8 Bit Mono", 20},    {u"22kHz 8 Bit Stereo", 21},
    {u"22kHz 16 Bit Mono", 22},   {u"22kHz 16 Bit Stereo", 23}, {u"24kHz 8 Bit Mono", 24},
    {u"24kHz 8 Bit Stereo", 25},  {u"24kHz 16 Bit Mono", 26},   {u"24kHz 16 Bit Stereo", 27},
    {u"32kHz 8 Bit Mono", 28},    {u"32kHz 8 Bit Stereo", 29},  {u"32kHz 16 Bit Mono", 30},
    {u"32kHz 16 Bit Stereo", 31}, {u"44kHz 8 Bit Mono", 32},    {u"44kHz 8 Bit Stereo", 33},
    {u"44kHz 16 Bit Mono", 34},   {u"44kHz 16 Bit Stereo", 35}, {u"48kHz 8 Bit Mono", 36},
    {u"48kHz 8 Bit Stereo", 37},  {u"48kHz 16 Bit Mono", 38},   {u"48kHz 16 Bit Stereo", 39},
}};

constexpr bool IsCatalogueId(SPSTREAMFORMAT id) {
    return id >= kFirstCatalogueId && id <= kLastCatalogueId;
}

// The wave record of a catalogue id; the id must be in the catalogue.
constexpr WAVEFORMATEX WaveFormatOfCatalogueId(SPSTREAMFORMAT id) {
    const auto k = static_cast<std::uint32_t>(id - kFirstCatalogueId);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<std::uint16_t>(1 + (k & 1));
    format.nSamplesPerSec = kCatalogueRates[k >> 2];
    format.wBitsPerSample = (k & 2) != 0 ? 16 : 8;
    format.nBlockAlign = static_cast<std::uint16_t>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

// Fills the pair with a fresh task-allocated block for a catalogue id.
// Other ids: E_INVALIDARG; a failed allocation: E_OUTOFMEMORY. Either failure
// leaves the pair empty.
HRESULT FormatFromId(SPSTREAMFORMAT id, StreamFormat* format);

// Reads the stream's current format into the pair. A wave block with no
// channels, no block alignment or no byte rate is refused (E_INVALIDARG) and
// the pair cleared; a failed query passes its status through.
HRESULT FormatFromStream(ISpStreamFormat* stream, StreamFormat* format);

// The catalogue id of a pair, or an id outside 4..39 when it has none.
SPSTREAMFORMAT IdFromFormat(const StreamFormat& format);
SPSTREAMFORMAT IdFromFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat);

}  // namespace orvane
