// What the encoder families share behind OpenAudioEncoder: how each is
// opened, and writing bytes whole into the file they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "speech/output/audio_encoder.h"

namespace orvane {

// The three families behind OpenAudioEncoder.
std::unique_ptr<IAudioEncoder> OpenMp3Encoder(int fd, const PcmFormat& format, const FileTags& tags,
                                              const EncoderSettings& settings, HRESULT* status);
std::unique_ptr<IAudioEncoder> OpenOpusEncoder(int fd, const PcmFormat& format,
                                               const FileTags& tags,
                                               const EncoderSettings& settings, HRESULT* status);
// FLAC and Ogg Vorbis, through libsndfile.
std::unique_ptr<IAudioEncoder> OpenSndfileEncoder(FileKind kind, int fd, const PcmFormat& format,
                                                  const FileTags& tags,
                                                  const EncoderSettings& settings, HRESULT* status);

// Writes all of `bytes` at the file's offset (or at `offset` with
// WriteAllAt), through short writes and interruptions; false when the file
// took less.
bool WriteAll(int fd, const void* bytes, std::size_t count);
bool WriteAllAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset);

}  // namespace orvane
