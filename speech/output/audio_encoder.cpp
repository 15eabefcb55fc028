/*
 * Opens an encoder for the requested file kind and supplies the helpers encoders share: a per-kind
 * frame limit and loops that write a whole buffer to a descriptor, either at its current position
 * or at a given offset.
 */
#include "speech/output/audio_encoder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "speech/output/encoder_families.h"

namespace orvane {

std::unique_ptr<IAudioEncoder> OpenAudioEncoder(FileKind kind, int fd, const PcmFormat& format,
                                                const FileTags& tags, HRESULT* status,
                                                const EncoderSettings& settings) {
    // Wav ends up with E_INVALIDARG and a null encoder, as does any value not listed; the other
    // kinds leave status to their openers.
    switch (kind) {
        case FileKind::Mp3:
            return OpenMp3Encoder(fd, format, tags, settings, status);
        case FileKind::Opus:
            return OpenOpusEncoder(fd, format, tags, settings, status);
        case FileKind::Flac:
        case FileKind::Vorbis:
            return OpenSndfileEncoder(kind, fd, format, tags, settings, status);
        case FileKind::Wav:
            break;
    }
    *status = E_INVALIDARG;
    return nullptr;
}

std::uint64_t MaxFramesOf(FileKind kind) {
    // FLAC caps a stream at 2^36 - 1 frames; every other kind reports UINT64_MAX as no practical
    // limit.
    constexpr std::uint64_t kFlacMaxFrames = (std::uint64_t{1} << 36) - 1;
    return kind == FileKind::Flac ? kFlacMaxFrames : UINT64_MAX;
}

bool WriteAll(int fd, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = write(fd, next, count);
        if (n < 0 && errno == EINTR) continue;
        // A signal interruption retries; any other error or a zero-byte write fails, so a stalled
        // descriptor cannot loop forever.
        if (n <= 0) return false;
        next += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, const void* bytes, std::size_t count, std::uint64_t offset) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = pwrite(fd, next, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        // pwrite does not move the file position, so offset advances by hand: 4096 bytes at 100,
        // with 1000 taken first, resume at 1100 with 3096 left.
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace orvane
