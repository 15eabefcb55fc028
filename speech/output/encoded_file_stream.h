// The file output for the compressed kinds: MP3, Ogg Opus, FLAC and Ogg
// Vorbis, encoded as the samples stream in.
//
// The bound format rules the channels and, where the kind has it, the rate;
// Opus takes the nearest higher rate it has, reached through the same
// converter as every other output. Samples are always 16-bit: the 8-bit
// formats gain nothing from being made coarser before a lossy encoder.
//
// Like the WAV stream, the first failed write is remembered and every later
// write refused, and the path is checked now and then to still name the
// file. Everything handed to the encoder is whole frames, and closing
// (also after a purge or a failed text) finishes the stream, so a stopped
// save leaves a file that plays to where it stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech/file_kind.h"
#include "speech/output/audio_encoder.h"
#include "speech/output/file_text_state.h"
#include "speech/output/format_converter.h"
#include "speech/output/pcm_format.h"
#include "speech/output/pcm_sink.h"
#include "speech/speech_engine.h"

namespace orvane {

// Seconds of sound a file holds by libsndfile's reading of it; 0 when it
// cannot be read.
double DecodableSeconds(const std::string& path);

// The layout an encoded file of `kind` holds for the bound format.
PcmFormat EncodedFormat(FileKind kind, const PcmFormat& bound);

class EncodedFileStream final : public ISpEncodedStream, public IPcmSink {
  public:
    // At most `maxFrames` frames are written (0: as many as the kind's file
    // can describe); past them the text fails with SPERR_FILE_TOO_LARGE and
    // the file holds what fitted.
    explicit EncodedFileStream(std::uint64_t maxFrames = 0) : maxFrames_(maxFrames) {}
    // Finishes the encoding and closes the file.
    ~EncodedFileStream() override;
    EncodedFileStream(const EncodedFileStream&) = delete;
    EncodedFileStream& operator=(const EncodedFileStream&) = delete;

    // MP3 unless chosen otherwise.
    HRESULT SetEncoding(FileKind kind, const FileTags& tags) override;
    // As the WAV stream: SPFM_CREATE_ALWAYS, SPDFID_WaveFormatEx and one of
    // the 36 formats; SPERR_FILE_OPEN creates nothing.
    HRESULT BindToFile(const std::string& path, SPFILEMODE mode, const GUID* formatId,
                       const WAVEFORMATEX* waveFormat, std::uint64_t eventInterest) override;
    // What the file holds (see EncodedFormat); SPERR_UNINITIALIZED before
    // BindToFile.
    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) override;

    // Idempotent; later writes fail.
    HRESULT Close() override;

    // Seconds of sound handed to the encoder so far.
    double SecondsWritten() const;

    HRESULT Prepare() override;
    HRESULT BeginText() override;
    HRESULT WriteNative(const std::int16_t* samples, std::size_t count) override;
    HRESULT EndText() override;
    void Purge() override;
    HRESULT WriteStatus() const override;

  private:
    HRESULT WriteFrames(const std::uint8_t* bytes, std::size_t count);
    HRESULT CheckPathNowAndThen();

    mutable std::mutex mutex_;
    FileKind kind_ = FileKind::Mp3;
    FileTags tags_;
    PcmFormat format_ = kNativePcmFormat;  // as written
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<IAudioEncoder> encoder_;
    std::uint64_t maxFrames_;  // as asked; the bound file's own in limit_
    std::uint64_t limit_ = 0;
    std::uint64_t framesWritten_ = 0;
    std::chrono::steady_clock::time_point lastPathCheck_{};
    FileTextState text_;
    std::vector<std::int16_t> samples_;
};

}  // namespace orvane
