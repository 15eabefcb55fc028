// The file output: an ISpStream that writes a WAV file through libsndfile in
// exactly the bound format (plain PCM fmt chunk, 8-bit unsigned or 16-bit
// signed, 1 or 2 channels, one of the catalogue's rates).
//
// The header always agrees with the data on disk: libsndfile's automatic
// header update is never used (it corrupts files when the disk fills); the
// header is rewritten at checkpoints and when the file is closed. The first
// failed write is remembered, the file is cut back to whole frames, and every
// later write is refused. A RIFF header cannot describe more than 4 GiB: a
// file about to pass that becomes RF64 (its data moved up to make room for a
// ds64 chunk) and goes on, so every smaller file is the plain WAV it always
// was. While data comes, the path is checked every second to still name the
// file: a save whose file or folder went away fails then, not after
// rendering the rest of the text.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "speech/output/file_text_state.h"
#include "speech/output/format_converter.h"
#include "speech/output/pcm_format.h"
#include "speech/output/pcm_sink.h"
#include "speech/speech_engine.h"

struct sf_private_tag;

namespace orvane {

// Bytes of the data chunk that a RIFF WAV file can hold for a block
// alignment, with the header of `headerBytes` (the RIFF size field counts
// everything after its first 8 bytes, plus a pad byte for odd data).
std::uint64_t MaxWavDataBytes(std::uint32_t blockAlign, std::uint64_t headerBytes);

// How many of `frames` further frames still fit when `dataBytes` are written
// and at most `limitBytes` may be.
std::uint64_t FramesThatFit(std::uint64_t dataBytes, std::uint64_t frames, std::uint32_t blockAlign,
                            std::uint64_t limitBytes);

struct WavFileLimits {
    // Data bytes after which the header is rewritten.
    std::uint64_t checkpointBytes = 4u << 20;
    // Data bytes a plain WAV file holds before it becomes RF64; 0 for what
    // a RIFF header can describe.
    std::uint64_t plainWavDataBytes = 0;
};

class WavFileStream final : public ISpStream, public IPcmSink {
  public:
    explicit WavFileStream(WavFileLimits limits = {});
    // Closes and finalises the file.
    ~WavFileStream() override;
    WavFileStream(const WavFileStream&) = delete;
    WavFileStream& operator=(const WavFileStream&) = delete;

    // Only mode SPFM_CREATE_ALWAYS (create or truncate) with
    // SPDFID_WaveFormatEx and a block of one of the 36 formats. A path that
    // cannot be created (missing or unwritable folder) gives SPERR_FILE_OPEN
    // and creates nothing; a stream already bound gives E_FAIL. The event
    // mask is accepted and ignored.
    HRESULT BindToFile(const std::string& path, SPFILEMODE mode, const GUID* formatId,
                       const WAVEFORMATEX* waveFormat, std::uint64_t eventInterest) override;
    // The bound format; SPERR_UNINITIALIZED before BindToFile.
    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) override;

    // Finalises the header and closes the file; later writes fail. Returns
    // the write status. Idempotent.
    HRESULT Close();

    // IPcmSink. Prepare fails with SPERR_UNINITIALIZED when unbound and with
    // the remembered failure after a failed write. After Purge, WriteNative
    // and EndText return SPERR_PURGED until the next BeginText. Writes (within
    // a second) and EndText fail with SPERR_FILE_WRITE when the bound path no
    // longer names the file being written (removed, or another file put in
    // its place).
    HRESULT Prepare() override;
    HRESULT BeginText() override;
    HRESULT WriteNative(const std::int16_t* samples, std::size_t count) override;
    HRESULT EndText() override;
    void Purge() override;
    HRESULT WriteStatus() const override;

  private:
    HRESULT WriteFrames(const std::uint8_t* bytes, std::size_t count);
    HRESULT CheckPathNowAndThen();
    HRESULT Checkpoint();
    HRESULT WriteToFile(const std::uint8_t* bytes, std::size_t count);
    HRESULT BecomeRf64();
    bool WriteRf64Sizes();
    bool HeaderMatchesFile() const;
    // The RIFF size or the data size the header gives (ds64's in RF64).
    std::uint64_t HeaderSize(bool riff, bool* ok) const;
    bool PathStillNamesFile() const;
    void Fail(HRESULT status);
    void MakeConsistent();
    void AppendPadByte();

    mutable std::mutex mutex_;
    PcmFormat format_ = kNativePcmFormat;
    std::string path_;
    int fd_ = -1;
    sf_private_tag* file_ = nullptr;
    std::uint64_t headerBytes_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::uint64_t sinceCheckpoint_ = 0;
    WavFileLimits limits_;
    bool rf64_ = false;  // written by us from here on, libsndfile closed
    std::chrono::steady_clock::time_point lastPathCheck_{};
    FileTextState text_;
};

}  // namespace orvane
