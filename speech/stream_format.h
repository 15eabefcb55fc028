// Wave formats as the engine exchanges them: a format GUID and an optional
// WAVEFORMATEX block allocated with the task allocator.
#pragma once

#include <array>
#include <cstdint>

namespace orvane {

struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::array<std::uint8_t, 8> data4;

    friend bool operator==(const GUID&, const GUID&) = default;
};

constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr GUID SPDFID_Text{
    0x7CEEF9F9, 0x3D13, 0x11D2, {0x9E, 0xE7, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96}};
constexpr GUID SPDFID_WaveFormatEx{
    0xC31ADBAE, 0x527F, 0x4FF5, {0xA2, 0x30, 0xF6, 0x2B, 0xB6, 0x1F, 0xF7, 0x0C}};

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// Packed so that one task-allocated block of 18 bytes holds exactly one record.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr std::size_t kWaveFormatExBytes = 18;

// The 18 little-endian bytes of a record, and back.
std::array<std::uint8_t, kWaveFormatExBytes> SerializeWaveFormat(const WAVEFORMATEX& format);
WAVEFORMATEX DeserializeWaveFormat(const std::array<std::uint8_t, kWaveFormatExBytes>& bytes);

// The (format GUID, optional wave block) pair. It owns its block and frees it
// with the task allocator; a fresh pair is GUID_NULL with no block.
class StreamFormat {
public:
    StreamFormat() = default;
    ~StreamFormat();
    StreamFormat(const StreamFormat&) = delete;
    StreamFormat& operator=(const StreamFormat&) = delete;
    StreamFormat(StreamFormat&& other) noexcept;
    StreamFormat& operator=(StreamFormat&& other) noexcept;

    const GUID& FormatId() const { return formatId_; }
    const WAVEFORMATEX* WaveFormat() const { return waveFormat_; }
    WAVEFORMATEX* WaveFormat() { return waveFormat_; }

    // Takes ownership of a task-allocated block (may be null).
    void Assign(const GUID& formatId, WAVEFORMATEX* waveFormat);
    // Frees the block and returns to GUID_NULL with no block.
    void Clear();

private:
    GUID formatId_ = GUID_NULL;
    WAVEFORMATEX* waveFormat_ = nullptr;
};

}  // namespace orvane
