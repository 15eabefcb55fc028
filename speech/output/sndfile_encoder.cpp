// FLAC and Ogg Vorbis through libsndfile, which writes both well as the
// samples stream in.
#include <sndfile.h>

#include "speech/output/encoder_families.h"

namespace orvane {

namespace {

struct KindSettings {
    int format;
    // libsndfile's compression level, 0 (best) to 1 (smallest); below 0 its
    // own default.
    double compression;
};

KindSettings SettingsOf(FileKind kind, const EncoderSettings& settings) {
    if (kind == FileKind::Vorbis)
        return {SF_FORMAT_OGG | SF_FORMAT_VORBIS, settings.vorbisCompression};
    return {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, -1};
}

class SndfileEncoder final : public IAudioEncoder {
  public:
    explicit SndfileEncoder(SNDFILE* file) : file_(file) {}
    ~SndfileEncoder() override {
        if (file_ != nullptr) sf_close(file_);
    }
    SndfileEncoder(const SndfileEncoder&) = delete;
    SndfileEncoder& operator=(const SndfileEncoder&) = delete;

    HRESULT Write(const std::int16_t* samples, std::size_t frames) override {
        const auto wanted = static_cast<sf_count_t>(frames);
        const sf_count_t written = sf_writef_short(file_, samples, wanted);
        return written == wanted && sf_error(file_) == SF_ERR_NO_ERROR ? S_OK : SPERR_FILE_WRITE;
    }

    // Closing flushes the encoder and writes the last frame or page; what it
    // could not write is an error libsndfile remembers.
    HRESULT Finish() override {
        bool failed = sf_error(file_) != SF_ERR_NO_ERROR;
        failed = sf_close(file_) != 0 || failed;
        file_ = nullptr;
        return failed ? SPERR_FILE_WRITE : S_OK;
    }

  private:
    SNDFILE* file_;
};

// Tags and encoder settings only take before the first sample.
HRESULT Configure(SNDFILE* file, const KindSettings& settings, const FileTags& tags) {
    if (!tags.title.empty() && sf_set_string(file, SF_STR_TITLE, tags.title.c_str()) != 0)
        return E_FAIL;
    if (!tags.software.empty() && sf_set_string(file, SF_STR_SOFTWARE, tags.software.c_str()) != 0)
        return E_FAIL;
    double compression = settings.compression;
    if (compression >= 0 &&
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression) != SF_TRUE)
        return E_FAIL;
    return S_OK;
}

}  // namespace

std::unique_ptr<IAudioEncoder> OpenSndfileEncoder(FileKind kind, int fd, const PcmFormat& format,
                                                  const FileTags& tags,
                                                  const EncoderSettings& encoderSettings,
                                                  HRESULT* status) {
    const KindSettings settings = SettingsOf(kind, encoderSettings);
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.sampleRate);
    info.channels = format.channels;
    info.format = settings.format;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        *status = SPERR_FILE_OPEN;
        return nullptr;
    }
    auto encoder = std::make_unique<SndfileEncoder>(file);
    *status = Configure(file, settings, tags);
    if (Failed(*status)) return nullptr;
    return encoder;
}

}  // namespace orvane
