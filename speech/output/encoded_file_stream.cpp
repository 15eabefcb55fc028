#include "speech/output/encoded_file_stream.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "speech/output/file_identity.h"

namespace orvane {

namespace {

// 20 ms: one Opus frame.
constexpr std::uint32_t kSilenceFractionOfSecond = 50;

struct KindSettings {
    int format;
    // libsndfile's compression level, 0 (best) to 1 (smallest); below 0 its
    // own default. Chosen for speech by measured size and fidelity.
    double compression;
};

KindSettings SettingsOf(FileKind kind) {
    switch (kind) {
        case FileKind::Mp3:
            // Variable bit rate, about 50 kbit/s for mono speech.
            return {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.6};
        case FileKind::Opus:
            return {SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.9};
        case FileKind::Flac:
            return {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, -1};
        case FileKind::Vorbis:
            return {SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.6};
        case FileKind::Wav:
            break;
    }
    return {0, -1};
}

}  // namespace

double DecodableSeconds(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0;
    sf_close(file);
    return info.samplerate > 0 ? double(info.frames) / info.samplerate : 0.0;
}

PcmFormat EncodedFormat(FileKind kind, const PcmFormat& bound) {
    return PcmFormat{EncodedRate(kind, bound.sampleRate), bound.channels, 16};
}

EncodedFileStream::~EncodedFileStream() { Close(); }

HRESULT EncodedFileStream::SetEncoding(FileKind kind, const FileTags& tags) {
    if (kind == FileKind::Wav) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    if (text_.bound) return E_FAIL;
    kind_ = kind;
    tags_ = tags;
    return S_OK;
}

HRESULT EncodedFileStream::BindToFile(const std::string& path, SPFILEMODE mode,
                                      const GUID* formatId, const WAVEFORMATEX* waveFormat,
                                      std::uint64_t /*eventInterest*/) {
    if (formatId == nullptr) return E_POINTER;
    if (mode != SPFM_CREATE_ALWAYS || path.empty()) return E_INVALIDARG;
    const HRESULT valid = ValidateStreamFormat(*formatId, waveFormat);
    if (Failed(valid)) return valid;

    std::lock_guard lock(mutex_);
    if (text_.bound) return E_FAIL;
    const PcmFormat format = EncodedFormat(kind_, PcmFormatOf(*waveFormat));
    HRESULT status = text_.converter.Configure(format);
    if (Failed(status)) return status;

    const bool existed = access(path.c_str(), F_OK) == 0;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return SPERR_FILE_OPEN;
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.sampleRate);
    info.channels = format.channels;
    info.format = SettingsOf(kind_).format;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file != nullptr) status = Configure(file);
    if (file == nullptr || Failed(status)) {
        if (file != nullptr) sf_close(file);
        close(fd);
        if (!existed) unlink(path.c_str());
        return file == nullptr ? SPERR_FILE_OPEN : status;
    }

    path_ = path;
    fd_ = fd;
    file_ = file;
    format_ = format;
    text_.writeStatus = S_OK;
    framesWritten_ = 0;
    text_.discarding = false;
    lastPathCheck_ = std::chrono::steady_clock::now();
    text_.bound = true;
    text_.open = true;
    return S_OK;
}

HRESULT EncodedFileStream::Configure(SNDFILE* file) const {
    // Tags and encoder settings only take before the first sample.
    if (!tags_.title.empty() && sf_set_string(file, SF_STR_TITLE, tags_.title.c_str()) != 0)
        return E_FAIL;
    if (!tags_.software.empty() &&
        sf_set_string(file, SF_STR_SOFTWARE, tags_.software.c_str()) != 0)
        return E_FAIL;
    if (kind_ == FileKind::Mp3) {
        // libsndfile 1.2.0 answers SF_FALSE here even when it took the mode:
        // read it back instead.
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        if (sf_command(file, SFC_GET_BITRATE_MODE, nullptr, 0) != mode) return E_FAIL;
    }
    double compression = SettingsOf(kind_).compression;
    if (compression >= 0 &&
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression) != SF_TRUE)
        return E_FAIL;
    return S_OK;
}

HRESULT EncodedFileStream::GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) {
    if (formatId == nullptr || waveFormat == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *waveFormat = nullptr;
    if (!text_.bound) {
        *formatId = GUID_NULL;
        return SPERR_UNINITIALIZED;
    }
    return HandOutWaveFormat(format_, formatId, waveFormat);
}

HRESULT EncodedFileStream::Close() {
    std::lock_guard lock(mutex_);
    if (!text_.open) return text_.writeStatus;
    if (Succeeded(text_.writeStatus) && !text_.discarding) {
        // Whatever the resampler still holds belongs to the last text.
        const HRESULT status =
            text_.converter.Finish([this](const std::uint8_t* bytes, std::size_t count) {
                return WriteFrames(bytes, count);
            });
        if (Failed(status)) text_.Fail(status);
    }
    if (framesWritten_ == 0 && Succeeded(text_.writeStatus)) {
        // An encoder given nothing leaves no playable file (an empty MP3, an
        // Opus stream without audio): an empty save holds a moment of silence.
        const std::vector<std::uint8_t> silence(format_.sampleRate / kSilenceFractionOfSecond *
                                                format_.BlockAlign());
        WriteFrames(silence.data(), silence.size());
    }
    // Closing flushes the encoder and writes the last page or frame; what it
    // could not write is an error libsndfile remembers.
    if (sf_error(file_) != SF_ERR_NO_ERROR) text_.Fail(SPERR_FILE_WRITE);
    if (sf_close(file_) != 0) text_.Fail(SPERR_FILE_WRITE);
    file_ = nullptr;
    text_.open = false;
    if (close(fd_) != 0) text_.Fail(SPERR_FILE_WRITE);
    fd_ = -1;
    return text_.writeStatus;
}

HRESULT EncodedFileStream::Prepare() {
    std::lock_guard lock(mutex_);
    return text_.Prepare();
}

HRESULT EncodedFileStream::BeginText() {
    std::lock_guard lock(mutex_);
    return text_.BeginText();
}

HRESULT EncodedFileStream::WriteNative(const std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (const HRESULT refused = text_.Refusal(); Failed(refused)) return refused;
    return text_.converter.Write(samples, count, [this](const std::uint8_t* bytes, std::size_t n) {
        return WriteFrames(bytes, n);
    });
}

HRESULT EncodedFileStream::EndText() {
    std::lock_guard lock(mutex_);
    if (const HRESULT refused = text_.Refusal(); Failed(refused)) return refused;
    const HRESULT status = text_.converter.Finish(
        [this](const std::uint8_t* bytes, std::size_t n) { return WriteFrames(bytes, n); });
    if (Failed(status)) return status;
    if (!PathNamesOpenFile(fd_, path_)) text_.Fail(SPERR_FILE_WRITE);
    return text_.writeStatus;
}

void EncodedFileStream::Purge() {
    std::lock_guard lock(mutex_);
    text_.Purge();
}

double EncodedFileStream::SecondsWritten() const {
    std::lock_guard lock(mutex_);
    return double(framesWritten_) / format_.sampleRate;
}

HRESULT EncodedFileStream::WriteStatus() const {
    std::lock_guard lock(mutex_);
    return text_.writeStatus;
}

HRESULT EncodedFileStream::WriteFrames(const std::uint8_t* bytes, std::size_t count) {
    if (Failed(text_.writeStatus)) return text_.writeStatus;
    const std::size_t frames = count / format_.BlockAlign();
    if (frames == 0) return S_OK;
    // The converter's bytes are native-endian 16-bit samples; copied so the
    // encoder reads them aligned.
    const std::size_t count16 = frames * format_.channels;
    samples_.resize(count16);
    std::memcpy(samples_.data(), bytes, count16 * sizeof(short));
    sf_count_t written = 0;
    if (kind_ == FileKind::Mp3) {
        // libsndfile 1.2.0 garbles 16-bit stereo on its way to LAME (the file
        // is noise at the highest bit rate); its float path is sound.
        floats_.resize(count16);
        for (std::size_t i = 0; i < count16; ++i) floats_[i] = float(samples_[i]) / 32768.0f;
        written = sf_writef_float(file_, floats_.data(), static_cast<sf_count_t>(frames));
    } else {
        written = sf_writef_short(file_, samples_.data(), static_cast<sf_count_t>(frames));
    }
    if (written > 0) framesWritten_ += static_cast<std::uint64_t>(written);
    if (written != static_cast<sf_count_t>(frames) || sf_error(file_) != SF_ERR_NO_ERROR) {
        text_.Fail(SPERR_FILE_WRITE);
        return text_.writeStatus;
    }
    return CheckPathNowAndThen();
}

HRESULT EncodedFileStream::CheckPathNowAndThen() {
    constexpr auto kPathCheckInterval = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPathCheck_ < kPathCheckInterval) return S_OK;
    lastPathCheck_ = now;
    if (!PathNamesOpenFile(fd_, path_)) text_.Fail(SPERR_FILE_WRITE);
    return text_.writeStatus;
}

}  // namespace orvane
