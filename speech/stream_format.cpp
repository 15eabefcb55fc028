/*
 * Turns a WAVEFORMATEX into a fixed little-endian byte block and back, field by field in
 * declaration order. StreamFormat owns one task-allocated format block: assigning, clearing,
 * moving or destroying it frees the block it held before.
 */
#include "speech/stream_format.h"

#include <utility>

#include "speech/task_allocator.h"

namespace orvane {

namespace {

// Low byte first: 0x1234 is stored as 0x34 then 0x12.
void PutU16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

std::uint16_t GetU16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

// Each byte is widened to 32 bits before shifting, so a top byte of 0x80 or more is not shifted
// into an int's sign bit.
std::uint32_t GetU32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

}  // namespace

std::array<std::uint8_t, kWaveFormatExBytes> SerializeWaveFormat(const WAVEFORMATEX& format) {
    // Zero-filled, so any bytes past the last field (offset 16) stay zero.
    std::array<std::uint8_t, kWaveFormatExBytes> bytes{};
    PutU16(&bytes[0], format.wFormatTag);
    PutU16(&bytes[2], format.nChannels);
    PutU32(&bytes[4], format.nSamplesPerSec);
    PutU32(&bytes[8], format.nAvgBytesPerSec);
    PutU16(&bytes[12], format.nBlockAlign);
    PutU16(&bytes[14], format.wBitsPerSample);
    PutU16(&bytes[16], format.cbSize);
    return bytes;
}

WAVEFORMATEX DeserializeWaveFormat(const std::array<std::uint8_t, kWaveFormatExBytes>& bytes) {
    WAVEFORMATEX format{};
    format.wFormatTag = GetU16(&bytes[0]);
    format.nChannels = GetU16(&bytes[2]);
    format.nSamplesPerSec = GetU32(&bytes[4]);
    format.nAvgBytesPerSec = GetU32(&bytes[8]);
    format.nBlockAlign = GetU16(&bytes[12]);
    format.wBitsPerSample = GetU16(&bytes[14]);
    format.cbSize = GetU16(&bytes[16]);
    return format;
}

StreamFormat::~StreamFormat() { Clear(); }

// The other object is left empty, so its destructor frees nothing.
StreamFormat::StreamFormat(StreamFormat&& other) noexcept
    : formatId_(other.formatId_), waveFormat_(std::exchange(other.waveFormat_, nullptr)) {
    other.formatId_ = GUID_NULL;
}

StreamFormat& StreamFormat::operator=(StreamFormat&& other) noexcept {
    // On self-move, Clear would free the very block that is about to be kept.
    if (this != &other) {
        Clear();
        formatId_ = std::exchange(other.formatId_, GUID_NULL);
        waveFormat_ = std::exchange(other.waveFormat_, nullptr);
    }
    return *this;
}

void StreamFormat::Assign(const GUID& formatId, WAVEFORMATEX* waveFormat) {
    // Passing the block already held keeps it rather than freeing it.
    if (waveFormat != waveFormat_) CoTaskMemFree(waveFormat_);
    formatId_ = formatId;
    waveFormat_ = waveFormat;
}

void StreamFormat::Clear() {
    CoTaskMemFree(waveFormat_);
    waveFormat_ = nullptr;
    formatId_ = GUID_NULL;
}

}  // namespace orvane
