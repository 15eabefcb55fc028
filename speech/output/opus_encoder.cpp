// Ogg Opus through libopusenc, at the rate the format asks (one Opus has).
#include <opus/opusenc.h>

#include "speech/output/encoder_families.h"

namespace orvane {

namespace {

// The voice is made at 22,050 Hz: nothing lies above 11 kHz, and bits spent
// there at the higher rates are taken from the speech.
constexpr int kSpeechBandwidth = OPUS_BANDWIDTH_SUPERWIDEBAND;

// The target libopusenc writes pages into. Once `failed` is set it stays set, so Status reports a
// file error whatever code the encoder returns.
struct OggFile {
    int fd;
    bool failed = false;
};

// The page is still attempted after an earlier failure, but this returns 1 (failure to libopusenc)
// for every page once any write has failed.
int WritePage(void* user, const unsigned char* bytes, opus_int32 count) {
    auto* file = static_cast<OggFile*>(user);
    if (!WriteAll(file->fd, bytes, static_cast<std::size_t>(count))) file->failed = true;
    return file->failed ? 1 : 0;
}

// The file descriptor belongs to the stream that opened it.
int KeepOpen(void*) { return 0; }

struct CommentsDeleter {
    void operator()(OggOpusComments* comments) const { ope_comments_destroy(comments); }
};
using Comments = std::unique_ptr<OggOpusComments, CommentsDeleter>;

struct EncoderDeleter {
    void operator()(OggOpusEnc* encoder) const { ope_encoder_destroy(encoder); }
};
using Encoder = std::unique_ptr<OggOpusEnc, EncoderDeleter>;

// Yields null when creation fails and also when adding a tag fails. Start reports both as
// E_OUTOFMEMORY. Empty tags are skipped, so no empty TITLE or ENCODER entry is added.
Comments CommentsFor(const FileTags& tags) {
    Comments comments(ope_comments_create());
    if (!comments) return nullptr;
    if (!tags.title.empty() &&
        ope_comments_add(comments.get(), "TITLE", tags.title.c_str()) != OPE_OK)
        return nullptr;
    if (!tags.software.empty() &&
        ope_comments_add(comments.get(), "ENCODER", tags.software.c_str()) != OPE_OK)
        return nullptr;
    return comments;
}

class OpusEncoder final : public IAudioEncoder {
  public:
    explicit OpusEncoder(int fd) : file_{fd} {}

    // The encoder writes through `file_`, so it is made once this is in place.
    HRESULT Start(const PcmFormat& format, const FileTags& tags, const EncoderSettings& settings) {
        // `comments` is destroyed when Start returns, after the encoder has been created with it.
        const Comments comments = CommentsFor(tags);
        if (!comments) return E_OUTOFMEMORY;
        // The callbacks receive &file_ as their user pointer, so this object must stay at one
        // address for the encoder's lifetime.
        static const OpusEncCallbacks kCallbacks{WritePage, KeepOpen};
        int error = OPE_OK;
        encoder_.reset(ope_encoder_create_callbacks(&kCallbacks, &file_, comments.get(),
                                                    static_cast<opus_int32>(format.sampleRate),
                                                    format.channels, 0, &error));
        // A null encoder or any error code (for example a rate or channel count libopusenc
        // rejects) is reported as an unsupported format. The 0 above is the channel mapping
        // family.
        if (!encoder_ || error != OPE_OK) return SPERR_UNSUPPORTED_FORMAT;
        // The bit rate is picked by channel count. Any rejected setting fails Start with E_FAIL.
        if (ope_encoder_ctl(encoder_.get(), OPUS_SET_COMPLEXITY(settings.opusComplexity)) !=
                OPE_OK ||
            ope_encoder_ctl(encoder_.get(),
                            OPUS_SET_BITRATE(format.channels == 1
                                                 ? settings.opusMonoBitsPerSecond
                                                 : settings.opusStereoBitsPerSecond)) != OPE_OK ||
            ope_encoder_ctl(encoder_.get(), OPUS_SET_MAX_BANDWIDTH(kSpeechBandwidth)) != OPE_OK)
            return E_FAIL;
        return S_OK;
    }

    HRESULT Write(const std::int16_t* samples, std::size_t frames) override {
        // `frames` counts samples per channel, interleaved when there are two channels.
        const int status = ope_encoder_write(encoder_.get(), samples, static_cast<int>(frames));
        return Status(status);
    }

    // Drains what libopusenc still holds and writes the last pages through WritePage.
    HRESULT Finish() override { return Status(ope_encoder_drain(encoder_.get())); }

  private:
    // A page that failed to write takes precedence over the encoder's own result.
    HRESULT Status(int status) const {
        if (file_.failed) return SPERR_FILE_WRITE;
        return status == OPE_OK ? S_OK : E_FAIL;
    }

    OggFile file_;
    Encoder encoder_;
};

}  // namespace

std::unique_ptr<IAudioEncoder> OpenOpusEncoder(int fd, const PcmFormat& format,
                                               const FileTags& tags,
                                               const EncoderSettings& settings, HRESULT* status) {
    // Built on the heap before Start, so the &file_ handed to libopusenc stays valid when the
    // pointer is returned.
    auto encoder = std::make_unique<OpusEncoder>(fd);
    *status = encoder->Start(format, tags, settings);
    // On failure the encoder and anything Start created are destroyed here.
    if (Failed(*status)) return nullptr;
    return encoder;
}

}  // namespace orvane
