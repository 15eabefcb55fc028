/*
 * Encodes a bound file's sound as it streams in. Native samples pass through the text state's
 * converter to the bound format at the encoder's rate, and each converted batch reaches
 * WriteFrames. WriteFrames caps the frames at the limit, copies them aligned and hands them to the
 * encoder. BindToFile opens the file, the encoder and the limit; EndText flushes the resampler and
 * checks the path; Close flushes, pads an empty save with silence, finishes the encoder and closes
 * the descriptor. One mutex guards every public call, and the first failure stays in the text
 * state to refuse later writes.
 */
#include "speech/output/encoded_file_stream.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "speech/output/file_identity.h"

namespace orvane {

namespace {

// 20 ms: one Opus frame.
constexpr std::uint32_t kSilenceFractionOfSecond = 50;

}  // namespace

double DecodableSeconds(const std::string& path) {
    SF_INFO info{};
    // libsndfile fills info.frames on open, so the file is closed at once. A file it cannot open,
    // or a zero rate, gives 0.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return 0;
    sf_close(file);
    return info.samplerate > 0 ? double(info.frames) / info.samplerate : 0.0;
}

PcmFormat EncodedFormat(FileKind kind, const PcmFormat& bound) {
    // Only the rate can depend on the kind. The channels come from the bound format, and the depth
    // is always 16.
    return PcmFormat{EncodedRate(kind, bound.sampleRate), bound.channels, 16};
}

EncodedFileStream::~EncodedFileStream() { Close(); }

HRESULT EncodedFileStream::SetEncoding(FileKind kind, const FileTags& tags) {
    if (kind == FileKind::Wav) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // Once a file is bound, its kind and tags stay fixed.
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

    // This is checked before opening so that, when no encoder can be made, the path is removed
    // only if this call created it.
    const bool existed = access(path.c_str(), F_OK) == 0;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return SPERR_FILE_OPEN;
    auto encoder = OpenAudioEncoder(kind_, fd, format, tags_, &status);
    if (!encoder) {
        close(fd);
        if (!existed) unlink(path.c_str());
        return status;
    }

    path_ = path;
    fd_ = fd;
    encoder_ = std::move(encoder);
    format_ = format;
    text_.writeStatus = S_OK;
    framesWritten_ = 0;
    // A maxFrames of 0 means the kind's own limit; otherwise the smaller of the two is used, so
    // 1000 asked for FLAC gives 1000.
    limit_ = maxFrames_ != 0 ? std::min(maxFrames_, MaxFramesOf(kind_)) : MaxFramesOf(kind_);
    text_.discarding = false;
    lastPathCheck_ = std::chrono::steady_clock::now();
    text_.bound = true;
    text_.open = true;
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
    // After the first Close, the saved status is returned again and the closed descriptor is left
    // alone.
    if (!text_.open) return text_.writeStatus;
    // A purged or failed text is not flushed, so the samples the resampler holds are dropped.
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
        // At 48000 Hz stereo this is 960 frames of 4 bytes, 3840 zero bytes, which are 16-bit
        // silence.
        WriteFrames(silence.data(), silence.size());
    }
    // The last frames or page, and what only the end can tell, go out now.
    const HRESULT finished = encoder_->Finish();
    // Finish runs even after a failure, so the file plays to its last written frame. Only the
    // first failure is kept.
    if (Failed(finished)) text_.Fail(finished);
    encoder_.reset();
    text_.open = false;
    // A failing close can still mean lost data, so it fails the text.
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
    // The path is checked at each text end, so a removed or replaced file is reported even for a
    // text shorter than the one-second check in WriteFrames.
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
    // A partial frame at the end of the bytes is dropped. Emit always hands over whole frames.
    const std::size_t offered = count / format_.BlockAlign();
    const auto frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(offered, limit_ - framesWritten_));
    if (frames == 0) {
        if (offered > 0) text_.Fail(SPERR_FILE_TOO_LARGE);
        return text_.writeStatus;
    }
    // The converter's bytes are native-endian 16-bit samples; copied so the
    // encoder reads them aligned.
    const std::size_t count16 = frames * format_.channels;
    samples_.resize(count16);
    std::memcpy(samples_.data(), bytes, count16 * sizeof(std::int16_t));
    const HRESULT status = encoder_->Write(samples_.data(), frames);
    if (Failed(status)) {
        text_.Fail(status);
        return text_.writeStatus;
    }
    framesWritten_ += frames;
    if (frames < offered) {
        text_.Fail(SPERR_FILE_TOO_LARGE);
        return text_.writeStatus;
    }
    return CheckPathNowAndThen();
}

HRESULT EncodedFileStream::CheckPathNowAndThen() {
    constexpr auto kPathCheckInterval = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    // The check costs two stat calls, so it runs at most once per second of steady-clock time.
    if (now - lastPathCheck_ < kPathCheckInterval) return S_OK;
    lastPathCheck_ = now;
    if (!PathNamesOpenFile(fd_, path_)) text_.Fail(SPERR_FILE_WRITE);
    return text_.writeStatus;
}

}  // namespace orvane
