// One compressed kind's encoder, writing into a file the caller opened and
// keeps. Samples come in as interleaved native-endian 16-bit frames of the
// format the encoder was opened for; Finish flushes the encoder and writes
// what can only be written at the end (the last frames or page, MP3's
// whole-file header), after which the file plays to its last sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "speech/file_kind.h"
#include "speech/output/pcm_format.h"
#include "speech/status.h"

namespace orvane {

class IAudioEncoder {
  public:
    virtual ~IAudioEncoder() = default;
    // SPERR_FILE_WRITE once the file took less than it was given.
    virtual HRESULT Write(const std::int16_t* samples, std::size_t frames) = 0;
    virtual HRESULT Finish() = 0;
};

// An encoder of `kind` writing into `fd` from its current offset; null, with
// the reason in *status, when the kind cannot take the format or the file.
std::unique_ptr<IAudioEncoder> OpenAudioEncoder(FileKind kind, int fd, const PcmFormat& format,
                                                const FileTags& tags, HRESULT* status);

// The three families behind OpenAudioEncoder.
std::unique_ptr<IAudioEncoder> OpenMp3Encoder(int fd, const PcmFormat& format, const FileTags& tags,
                                              HRESULT* status);
std::unique_ptr<IAudioEncoder> OpenOpusEncoder(int fd, const PcmFormat& format,
                                               const FileTags& tags, HRESULT* status);
// FLAC and Ogg Vorbis, through libsndfile.
std::unique_ptr<IAudioEncoder> OpenSndfileEncoder(FileKind kind, int fd, const PcmFormat& format,
                                                  const FileTags& tags, HRESULT* status);

// Writes all of `bytes` at the file's offset (or at `offset` with
// WriteAllAt), through short writes and interruptions; false when the file
// took less.
bool WriteAll(int fd, const void* bytes, std::size_t count);
bool WriteAllAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset);

}  // namespace orvane
