#include "speech/output/wav_file_stream.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace orvane {

namespace {

constexpr std::uint64_t kRiffSizeMax = 0xFFFFFFFFu;

std::uint32_t ReadU32(int fd, off_t offset, bool* ok) {
    std::array<std::uint8_t, 4> bytes{};
    *ok = pread(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

std::uint64_t FileSize(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Whole frames, and an even count of bytes so the RIFF pad byte is never needed.
std::uint64_t WholeFrameBytes(std::uint64_t bytes, std::uint32_t blockAlign) {
    const std::uint64_t unit = blockAlign % 2 == 0 ? blockAlign : blockAlign * 2u;
    return bytes / unit * unit;
}

}  // namespace

std::uint64_t MaxWavDataBytes(std::uint32_t blockAlign, std::uint64_t headerBytes) {
    if (blockAlign == 0 || headerBytes < 8 || headerBytes - 8 > kRiffSizeMax) return 0;
    return WholeFrameBytes(kRiffSizeMax - (headerBytes - 8), blockAlign);
}

std::uint64_t FramesThatFit(std::uint64_t dataBytes, std::uint64_t frames, std::uint32_t blockAlign,
                            std::uint64_t limitBytes) {
    if (blockAlign == 0 || dataBytes >= limitBytes) return 0;
    return std::min(frames, (limitBytes - dataBytes) / blockAlign);
}

WavFileStream::WavFileStream() = default;

WavFileStream::~WavFileStream() { Close(); }

HRESULT WavFileStream::BindToFile(const std::string& path, SPFILEMODE mode, const GUID* formatId,
                                  const WAVEFORMATEX* waveFormat, std::uint64_t /*eventInterest*/) {
    if (formatId == nullptr) return E_POINTER;
    if (mode != SPFM_CREATE_ALWAYS || path.empty()) return E_INVALIDARG;
    const HRESULT valid = ValidateStreamFormat(*formatId, waveFormat);
    if (Failed(valid)) return valid;

    std::lock_guard lock(mutex_);
    if (bound_) return E_FAIL;
    const PcmFormat format = PcmFormatOf(*waveFormat);
    HRESULT status = converter_.Configure(format);
    if (Failed(status)) return status;

    const bool existed = access(path.c_str(), F_OK) == 0;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return SPERR_FILE_OPEN;

    SF_INFO info{};
    info.samplerate = static_cast<int>(format.sampleRate);
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | (format.bitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        close(fd);
        if (!existed) unlink(path.c_str());
        return SPERR_FILE_OPEN;
    }
    // libsndfile has written the header on opening; the data starts right after it.
    const std::uint64_t headerBytes = FileSize(fd);
    if (headerBytes < 44) {
        sf_close(file);
        close(fd);
        if (!existed) unlink(path.c_str());
        return SPERR_FILE_WRITE;
    }

    path_ = path;
    fd_ = fd;
    file_ = file;
    format_ = format;
    headerBytes_ = headerBytes;
    dataBytes_ = 0;
    sinceCheckpoint_ = 0;
    writeStatus_ = S_OK;
    discarding_ = false;
    lastPathCheck_ = std::chrono::steady_clock::now();
    bound_ = true;
    return S_OK;
}

HRESULT WavFileStream::GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) {
    if (formatId == nullptr || waveFormat == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *waveFormat = nullptr;
    if (!bound_) {
        *formatId = GUID_NULL;
        return SPERR_UNINITIALIZED;
    }
    return HandOutWaveFormat(format_, formatId, waveFormat);
}

HRESULT WavFileStream::Close() {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return writeStatus_;
    if (Succeeded(writeStatus_)) {
        // Whatever the resampler still holds belongs to the last text.
        const HRESULT status =
            converter_.Finish([this](const std::uint8_t* bytes, std::size_t count) {
                return WriteFrames(bytes, count);
            });
        if (Failed(status) && Succeeded(writeStatus_)) writeStatus_ = status;
    }
    sf_close(file_);
    file_ = nullptr;
    // sf_close rewrote the header from the file's length; check it did, and
    // cut the data back to what the header says if it could not.
    MakeConsistent();
    AppendPadByte();
    close(fd_);
    fd_ = -1;
    return writeStatus_;
}

HRESULT WavFileStream::Prepare() {
    std::lock_guard lock(mutex_);
    if (!bound_) return SPERR_UNINITIALIZED;
    if (file_ == nullptr) return E_FAIL;
    return writeStatus_;
}

HRESULT WavFileStream::BeginText() {
    std::lock_guard lock(mutex_);
    if (!bound_) return SPERR_UNINITIALIZED;
    discarding_ = false;
    converter_.Reset();
    return file_ == nullptr ? E_FAIL : writeStatus_;
}

HRESULT WavFileStream::WriteNative(const std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (discarding_) return SPERR_PURGED;
    if (Failed(writeStatus_)) return writeStatus_;
    if (file_ == nullptr) return bound_ ? E_FAIL : SPERR_UNINITIALIZED;
    return converter_.Write(samples, count, [this](const std::uint8_t* bytes, std::size_t n) {
        return WriteFrames(bytes, n);
    });
}

HRESULT WavFileStream::EndText() {
    std::lock_guard lock(mutex_);
    if (discarding_) return SPERR_PURGED;
    if (Failed(writeStatus_)) return writeStatus_;
    if (file_ == nullptr) return bound_ ? E_FAIL : SPERR_UNINITIALIZED;
    const HRESULT status = converter_.Finish(
        [this](const std::uint8_t* bytes, std::size_t n) { return WriteFrames(bytes, n); });
    if (Failed(status)) return status;
    if (Failed(Checkpoint())) return writeStatus_;
    if (!PathStillNamesFile()) Fail(SPERR_FILE_WRITE);
    return writeStatus_;
}

bool WavFileStream::PathStillNamesFile() const {
    // The file, or its folder, may have been removed while it was written, or
    // another file renamed over it: then the path holds none of this save.
    struct stat ours {};
    struct stat named {};
    if (fstat(fd_, &ours) != 0 || ours.st_nlink == 0) return false;
    if (stat(path_.c_str(), &named) != 0) return false;
    return named.st_dev == ours.st_dev && named.st_ino == ours.st_ino;
}

void WavFileStream::Purge() {
    std::lock_guard lock(mutex_);
    discarding_ = true;
    converter_.Reset();
}

HRESULT WavFileStream::WriteStatus() const {
    std::lock_guard lock(mutex_);
    return writeStatus_;
}

void WavFileStream::SetCheckpointInterval(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    checkpointInterval_ = std::max<std::uint64_t>(bytes, 1);
}

void WavFileStream::SetDataLimit(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    dataLimit_ = bytes;
}

HRESULT WavFileStream::WriteFrames(const std::uint8_t* bytes, std::size_t count) {
    if (Failed(writeStatus_)) return writeStatus_;
    const std::uint32_t blockAlign = format_.BlockAlign();
    const std::uint64_t riffLimit = MaxWavDataBytes(blockAlign, headerBytes_);
    const std::uint64_t limit = dataLimit_ == 0 ? riffLimit : std::min(dataLimit_, riffLimit);
    const std::uint64_t frames = count / blockAlign;
    const std::uint64_t fit = FramesThatFit(dataBytes_, frames, blockAlign, limit);

    const auto wanted = static_cast<sf_count_t>(fit * blockAlign);
    if (wanted > 0) {
        const sf_count_t written = sf_write_raw(file_, bytes, wanted);
        if (written != wanted) {
            if (written > 0) dataBytes_ += static_cast<std::uint64_t>(written);
            Fail(SPERR_FILE_WRITE);
            return writeStatus_;
        }
        dataBytes_ += static_cast<std::uint64_t>(wanted);
        sinceCheckpoint_ += static_cast<std::uint64_t>(wanted);
    }
    if (fit < frames) {
        // A RIFF header cannot describe more: keep what fits and stop.
        Fail(SPERR_FILE_TOO_LARGE);
        return writeStatus_;
    }
    if (sinceCheckpoint_ >= checkpointInterval_) return Checkpoint();
    return CheckPathNowAndThen();
}

HRESULT WavFileStream::CheckPathNowAndThen() {
    constexpr auto kPathCheckInterval = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPathCheck_ < kPathCheckInterval) return S_OK;
    lastPathCheck_ = now;
    if (!PathStillNamesFile()) Fail(SPERR_FILE_WRITE);
    return writeStatus_;
}

HRESULT WavFileStream::Checkpoint() {
    if (file_ == nullptr || Failed(writeStatus_)) return writeStatus_;
    sinceCheckpoint_ = 0;
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (!HeaderMatchesFile()) Fail(SPERR_FILE_WRITE);
    return writeStatus_;
}

bool WavFileStream::HeaderMatchesFile() const {
    bool okRiff = false;
    bool okData = false;
    const std::uint64_t riffSize = ReadU32(fd_, 4, &okRiff);
    const std::uint64_t dataSize = ReadU32(fd_, static_cast<off_t>(headerBytes_ - 4), &okData);
    const std::uint64_t fileSize = FileSize(fd_);
    if (!okRiff || !okData || fileSize < headerBytes_) return false;
    // Odd data is followed by a pad byte that the RIFF size counts; until the
    // file is closed the pad may be missing from both.
    const std::uint64_t pad = dataSize & 1;
    const std::uint64_t payload = fileSize - headerBytes_;
    const bool dataAgrees = payload == dataSize || payload == dataSize + pad;
    const std::uint64_t riffBase = headerBytes_ - 8 + dataSize;
    const bool riffAgrees = riffSize == riffBase || riffSize == riffBase + pad;
    return dataAgrees && riffAgrees;
}

void WavFileStream::AppendPadByte() {
    bool ok = false;
    const std::uint64_t dataSize = ReadU32(fd_, static_cast<off_t>(headerBytes_ - 4), &ok);
    const std::uint64_t fileSize = FileSize(fd_);
    if (!ok || (dataSize & 1) == 0 || fileSize != headerBytes_ + dataSize) return;
    const std::uint8_t zero = 0;
    if (pwrite(fd_, &zero, 1, static_cast<off_t>(fileSize)) != 1) {
        // No room for the pad byte: readers cope, but say so.
        if (Succeeded(writeStatus_)) writeStatus_ = SPERR_FILE_WRITE;
    }
}

void WavFileStream::Fail(HRESULT status) {
    if (Succeeded(writeStatus_)) writeStatus_ = status;
    if (file_ == nullptr) return;
    // Drop a partly written frame, then let libsndfile describe what is left.
    const std::uint64_t onDisk = FileSize(fd_);
    const std::uint64_t data = onDisk > headerBytes_ ? onDisk - headerBytes_ : 0;
    const std::uint64_t keep = WholeFrameBytes(data, format_.BlockAlign());
    if (keep != data) {
        if (ftruncate(fd_, static_cast<off_t>(headerBytes_ + keep)) == 0) dataBytes_ = keep;
        lseek(fd_, 0, SEEK_END);
    }
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    MakeConsistent();
}

void WavFileStream::MakeConsistent() {
    if (fd_ < 0 || HeaderMatchesFile()) return;
    // The header could not be rewritten: cut the data back to what it says,
    // which needs no free space.
    bool ok = false;
    const std::uint32_t dataSize = ReadU32(fd_, static_cast<off_t>(headerBytes_ - 4), &ok);
    if (!ok) return;
    const std::uint64_t fileSize = FileSize(fd_);
    if (headerBytes_ + dataSize <= fileSize) {
        if (ftruncate(fd_, static_cast<off_t>(headerBytes_ + dataSize)) == 0) dataBytes_ = dataSize;
    }
}

}  // namespace orvane
