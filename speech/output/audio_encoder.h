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

// How hard each encoder works and how many bits it may spend. The defaults
// are fitted to speech by `make bench`, which measures the alternatives:
// size, SNR against the WAV save, and CPU per hour of speech.
struct EncoderSettings {
    // LAME: VBR level 0 (largest) to 9, and its algorithm quality 0 (slowest)
    // to 9. Level 5 gives about 50 kbit/s for mono speech, 2 dB more SNR than
    // level 7 for 8 % more CPU; quality 7 takes a third less CPU than 5 or 3
    // and loses no SNR.
    int mp3VbrLevel = 5;
    int mp3Quality = 7;
    // Opus: complexity 0 takes a sixth of the CPU of its default 10 for
    // 0.4 dB less SNR; 24 kbit/s loses 2 dB. Stereo (the same voice on both
    // sides) needs half as much again to keep it.
    int opusComplexity = 0;
    int opusMonoBitsPerSecond = 32000;
    int opusStereoBitsPerSecond = 48000;
    // libsndfile's Vorbis compression, 0 (best) to 1 (smallest).
    double vorbisCompression = 0.6;
};

class IAudioEncoder {
  public:
    virtual ~IAudioEncoder() = default;
    // SPERR_FILE_WRITE once the file took less than it was given.
    virtual HRESULT Write(const std::int16_t* samples, std::size_t frames) = 0;
    virtual HRESULT Finish() = 0;
};

// Frames a file of `kind` can describe: FLAC's header counts them in 36
// bits; MP3's length header, Ogg's positions reach past any text.
std::uint64_t MaxFramesOf(FileKind kind);

// An encoder of `kind` writing into `fd` from its current offset; null, with
// the reason in *status, when the kind cannot take the format or the file.
std::unique_ptr<IAudioEncoder> OpenAudioEncoder(FileKind kind, int fd, const PcmFormat& format,
                                                const FileTags& tags, HRESULT* status,
                                                const EncoderSettings& settings = {});

}  // namespace orvane
