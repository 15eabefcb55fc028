/*
 * Writes speech into a WAV file as it streams in: native samples pass through the FormatConverter,
 * and the converted bytes reach the file through WriteFrames. libsndfile writes the header and the
 * data until the data would outgrow a 32-bit RIFF size or a configured limit. The file is then
 * turned into RF64 in place, and later raw writes go through the descriptor with the ds64 sizes
 * patched. Checkpoints refresh the header every checkpointBytes, and a once-a-second check fails
 * the stream if the path stops naming the open file. After a failure, Fail and MakeConsistent trim
 * the data to whole frames that the header describes. Public calls hold mutex_.
 */
#include "speech/output/wav_file_stream.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "speech/output/file_identity.h"

namespace orvane {

namespace {

// The largest value the 32-bit RIFF size field can hold.
constexpr std::uint64_t kRiffSizeMax = 0xFFFFFFFFu;
// Layout of the RF64 header that replaces the 12 bytes of "RIFF" size "WAVE":
// "RF64" 0xFFFFFFFF "WAVE" "ds64" 28 riffSize64 dataSize64 sampleCount64 0,
// then the same fmt chunk, then "data" 0xFFFFFFFF.
constexpr std::uint64_t kDs64ChunkBytes = 8 + 28;
// Offsets: "RF64" at 0, its size at 4, "WAVE" at 8, "ds64" at 12, 28 at 16, then riffSize64 at 20,
// dataSize64 at 28 and sampleCount64 at 36.
constexpr off_t kDs64RiffSizeAt = 20;

// Little-endian. On a short read *ok is false and the unread bytes count as zero.
std::uint32_t ReadU32(int fd, off_t offset, bool* ok) {
    std::array<std::uint8_t, 4> bytes{};
    *ok = pread(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

// A failed fstat reads as 0, which HeaderMatchesFile treats as a file shorter than its header.
std::uint64_t FileSize(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Whole frames, and an even count of bytes so the RIFF pad byte is never needed.
std::uint64_t WholeFrameBytes(std::uint64_t bytes, std::uint32_t blockAlign) {
    // Odd blocks round in pairs. With blockAlign 1, 5 bytes become 4. With blockAlign 4, 6 bytes
    // become 4.
    const std::uint64_t unit = blockAlign % 2 == 0 ? blockAlign : blockAlign * 2u;
    return bytes / unit * unit;
}

}  // namespace

// The RIFF size is headerBytes - 8 + data. With a 44-byte header, 0xFFFFFFFF - 36 = 4294967259,
// which rounds to 4294967258 for blockAlign 2. An impossible header or a zero block gives 0.
std::uint64_t MaxWavDataBytes(std::uint32_t blockAlign, std::uint64_t headerBytes) {
    if (blockAlign == 0 || headerBytes < 8 || headerBytes - 8 > kRiffSizeMax) return 0;
    return WholeFrameBytes(kRiffSizeMax - (headerBytes - 8), blockAlign);
}

// For example, dataBytes 10, limit 16 and blockAlign 4 leave room for 6 bytes, that is 1 whole
// frame.
std::uint64_t FramesThatFit(std::uint64_t dataBytes, std::uint64_t frames, std::uint32_t blockAlign,
                            std::uint64_t limitBytes) {
    if (blockAlign == 0 || dataBytes >= limitBytes) return 0;
    return std::min(frames, (limitBytes - dataBytes) / blockAlign);
}

WavFileStream::WavFileStream(WavFileLimits limits) : limits_(limits) {
    // A limit of 0 becomes 1, so any write that puts bytes on disk triggers a checkpoint.
    limits_.checkpointBytes = std::max<std::uint64_t>(limits_.checkpointBytes, 1);
}

WavFileStream::~WavFileStream() { Close(); }

HRESULT WavFileStream::BindToFile(const std::string& path, SPFILEMODE mode, const GUID* formatId,
                                  const WAVEFORMATEX* waveFormat, std::uint64_t /*eventInterest*/) {
    if (formatId == nullptr) return E_POINTER;
    if (mode != SPFM_CREATE_ALWAYS || path.empty()) return E_INVALIDARG;
    const HRESULT valid = ValidateStreamFormat(*formatId, waveFormat);
    if (Failed(valid)) return valid;

    std::lock_guard lock(mutex_);
    // A second BindToFile on a bound stream fails with E_FAIL.
    if (text_.bound) return E_FAIL;
    const PcmFormat format = PcmFormatOf(*waveFormat);
    // The converter is configured before the file is created, so a layout it rejects leaves no
    // file behind.
    HRESULT status = text_.converter.Configure(format);
    if (Failed(status)) return status;

    // Recorded so that the cleanup below removes only a file this call created.
    const bool existed = access(path.c_str(), F_OK) == 0;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return SPERR_FILE_OPEN;

    SF_INFO info{};
    info.samplerate = static_cast<int>(format.sampleRate);
    info.channels = format.channels;
    // 8-bit output is unsigned PCM, matching what the converter produces for 8 bits.
    info.format = SF_FORMAT_WAV | (format.bitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        close(fd);
        if (!existed) unlink(path.c_str());
        return SPERR_FILE_OPEN;
    }
    // libsndfile has written the header on opening; the data starts right after it.
    const std::uint64_t headerBytes = FileSize(fd);
    // 44 bytes is the smallest canonical PCM WAV header, so anything shorter means the header was
    // not fully written.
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
    text_.writeStatus = S_OK;
    text_.discarding = false;
    lastPathCheck_ = std::chrono::steady_clock::now();
    text_.bound = true;
    text_.open = true;
    rf64_ = false;
    return S_OK;
}

HRESULT WavFileStream::GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) {
    if (formatId == nullptr || waveFormat == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *waveFormat = nullptr;
    if (!text_.bound) {
        *formatId = GUID_NULL;
        return SPERR_UNINITIALIZED;
    }
    return HandOutWaveFormat(format_, formatId, waveFormat);
}

HRESULT WavFileStream::Close() {
    std::lock_guard lock(mutex_);
    // A repeated Close returns the stored status and leaves the descriptor alone.
    if (!text_.open) return text_.writeStatus;
    // The resampler is drained only while no write has failed, so a failed file gets no more data.
    if (Succeeded(text_.writeStatus)) {
        // Whatever the resampler still holds belongs to the last text.
        const HRESULT status =
            text_.converter.Finish([this](const std::uint8_t* bytes, std::size_t count) {
                return WriteFrames(bytes, count);
            });
        if (Failed(status) && Succeeded(text_.writeStatus)) text_.writeStatus = status;
    }
    // In RF64 libsndfile has already let go of the file, so the ds64 sizes are patched by hand.
    // Otherwise sf_close rewrites the plain header.
    if (rf64_) {
        if (!WriteRf64Sizes() && Succeeded(text_.writeStatus)) text_.writeStatus = SPERR_FILE_WRITE;
    } else if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    text_.open = false;
    // The header was rewritten from the file's length; check it was, and
    // cut the data back to what the header says if it could not be.
    MakeConsistent();
    // The pad byte comes after MakeConsistent, so it follows the final data size.
    AppendPadByte();
    close(fd_);
    fd_ = -1;
    return text_.writeStatus;
}

HRESULT WavFileStream::Prepare() {
    std::lock_guard lock(mutex_);
    return text_.Prepare();
}

HRESULT WavFileStream::BeginText() {
    std::lock_guard lock(mutex_);
    return text_.BeginText();
}

HRESULT WavFileStream::WriteNative(const std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (const HRESULT refused = text_.Refusal(); Failed(refused)) return refused;
    return text_.converter.Write(samples, count, [this](const std::uint8_t* bytes, std::size_t n) {
        return WriteFrames(bytes, n);
    });
}

HRESULT WavFileStream::EndText() {
    std::lock_guard lock(mutex_);
    if (const HRESULT refused = text_.Refusal(); Failed(refused)) return refused;
    const HRESULT status = text_.converter.Finish(
        [this](const std::uint8_t* bytes, std::size_t n) { return WriteFrames(bytes, n); });
    if (Failed(status)) return status;
    // The header is refreshed at each text's end, so it describes every finished text.
    if (Failed(Checkpoint())) return text_.writeStatus;
    // The path is checked at every text end, however recently CheckPathNowAndThen ran.
    if (!PathStillNamesFile()) Fail(SPERR_FILE_WRITE);
    return text_.writeStatus;
}

bool WavFileStream::PathStillNamesFile() const { return PathNamesOpenFile(fd_, path_); }

void WavFileStream::Purge() {
    std::lock_guard lock(mutex_);
    text_.Purge();
}

HRESULT WavFileStream::WriteStatus() const {
    std::lock_guard lock(mutex_);
    return text_.writeStatus;
}

HRESULT WavFileStream::WriteFrames(const std::uint8_t* bytes, std::size_t count) {
    // After the first failure nothing more is written, and the stored failure stops the converter.
    if (Failed(text_.writeStatus)) return text_.writeStatus;
    const std::uint32_t blockAlign = format_.BlockAlign();
    // Bytes beyond whole frames are not written (see wanted below).
    const std::uint64_t frames = count / blockAlign;
    if (!rf64_) {
        const std::uint64_t riffLimit = MaxWavDataBytes(blockAlign, headerBytes_);
        // A plainWavDataBytes of 0 leaves only the RIFF limit. A nonzero value can force RF64
        // earlier.
        const std::uint64_t limit = limits_.plainWavDataBytes == 0
                                        ? riffLimit
                                        : std::min(limits_.plainWavDataBytes, riffLimit);
        const std::uint64_t fit = FramesThatFit(dataBytes_, frames, blockAlign, limit);
        if (fit < frames) {
            // What a plain header can describe goes in as WAV, the rest after
            // the file has become RF64.
            const std::size_t before = static_cast<std::size_t>(fit * blockAlign);
            // The part that fits is written under libsndfile first, so the header update in
            // BecomeRf64 covers it.
            if (before > 0 && Failed(WriteToFile(bytes, before))) return text_.writeStatus;
            if (Failed(BecomeRf64())) return text_.writeStatus;
            bytes += before;
            count -= before;
        }
    }
    const auto wanted = static_cast<std::size_t>(count / blockAlign * blockAlign);
    if (wanted > 0 && Failed(WriteToFile(bytes, wanted))) return text_.writeStatus;
    // A due checkpoint replaces the path check on this call.
    if (sinceCheckpoint_ >= limits_.checkpointBytes) return Checkpoint();
    return CheckPathNowAndThen();
}

HRESULT WavFileStream::WriteToFile(const std::uint8_t* bytes, std::size_t count) {
    std::size_t written = 0;
    if (!rf64_) {
        // A negative result from libsndfile counts as nothing written.
        const sf_count_t n = sf_write_raw(file_, bytes, static_cast<sf_count_t>(count));
        written = n > 0 ? static_cast<std::size_t>(n) : 0;
    } else {
        while (written < count) {
            const ssize_t n = write(fd_, bytes + written, count - written);
            // A write interrupted by a signal is retried. Zero or another error ends the loop
            // short.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
    }
    // The counters advance only by what reached the file, so headers and Fail see partial writes.
    dataBytes_ += written;
    sinceCheckpoint_ += written;
    if (written != count) Fail(SPERR_FILE_WRITE);
    return text_.writeStatus;
}

HRESULT WavFileStream::BecomeRf64() {
    // libsndfile describes what is written so far, and lets go of the file.
    if (sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0), !HeaderMatchesFile()) {
        Fail(SPERR_FILE_WRITE);
        return text_.writeStatus;
    }
    // The old header is read while libsndfile still owns the file. Its fmt and data-chunk header
    // are reused below.
    std::vector<std::uint8_t> header(headerBytes_);
    if (pread(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
        Fail(SPERR_FILE_WRITE);
        return text_.writeStatus;
    }
    sf_close(file_);
    file_ = nullptr;
    rf64_ = true;
    // Move the data up by the ds64 chunk, from its end, so that a full disk
    // stops the move before anything was overwritten.
    const std::uint64_t end = headerBytes_ + dataBytes_;
    // Data is moved in blocks of 8 MiB.
    std::vector<std::uint8_t> block(8u << 20);
    // Blocks are taken from the end backwards. Each destination is 36 bytes higher than its
    // source, so no source is overwritten before it is read.
    for (std::uint64_t top = end; top > headerBytes_;) {
        const std::uint64_t size = std::min<std::uint64_t>(block.size(), top - headerBytes_);
        const std::uint64_t from = top - size;
        const auto n = static_cast<std::size_t>(size);
        if (pread(fd_, block.data(), n, static_cast<off_t>(from)) != static_cast<ssize_t>(n) ||
            pwrite(fd_, block.data(), n, static_cast<off_t>(from + kDs64ChunkBytes)) !=
                static_cast<ssize_t>(n)) {
            // Only the first write grows the file, so when the disk is full
            // nothing has moved: the file is still the WAV its header says.
            rf64_ = false;
            // The file is cut back to its old end, dropping any part of the grown tail.
            const int cut = ftruncate(fd_, static_cast<off_t>(end));
            static_cast<void>(cut);
            if (Succeeded(text_.writeStatus)) text_.writeStatus = SPERR_FILE_WRITE;
            return text_.writeStatus;
        }
        top = from;
    }
    auto put32 = [](std::uint8_t* at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // The new header is 36 bytes longer. Its ds64 sizes stay zero until WriteRf64Sizes fills them.
    std::vector<std::uint8_t> rf64(headerBytes_ + kDs64ChunkBytes, 0);
    std::memcpy(rf64.data(), "RF64", 4);
    put32(rf64.data() + 4, 0xFFFFFFFFu);
    std::memcpy(rf64.data() + 8, "WAVE", 4);
    std::memcpy(rf64.data() + 12, "ds64", 4);
    put32(rf64.data() + 16, 28);
    // fmt and the data chunk's header follow as they were.
    std::memcpy(rf64.data() + 12 + kDs64ChunkBytes, header.data() + 12, headerBytes_ - 12);
    // The data chunk's 32-bit size is set to 0xFFFFFFFF, so readers take the size from ds64.
    put32(rf64.data() + rf64.size() - 4, 0xFFFFFFFFu);
    if (pwrite(fd_, rf64.data(), rf64.size(), 0) != static_cast<ssize_t>(rf64.size())) {
        Fail(SPERR_FILE_WRITE);
        return text_.writeStatus;
    }
    headerBytes_ += kDs64ChunkBytes;
    // Later raw writes then append after the moved data.
    lseek(fd_, 0, SEEK_END);
    if (!WriteRf64Sizes()) Fail(SPERR_FILE_WRITE);
    return text_.writeStatus;
}

bool WavFileStream::WriteRf64Sizes() {
    std::array<std::uint8_t, 24> sizes{};
    // The RIFF size counts the pad byte when the data is odd. The sample count is in frames.
    const std::uint64_t values[] = {headerBytes_ - 8 + dataBytes_ + (dataBytes_ & 1), dataBytes_,
                                    dataBytes_ / format_.BlockAlign()};
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 8; ++i)
            sizes[v * 8 + i] = static_cast<std::uint8_t>(values[v] >> (8 * i));
    // A single 24-byte write at offset 20 covers riffSize64, dataSize64 and sampleCount64.
    return pwrite(fd_, sizes.data(), sizes.size(), kDs64RiffSizeAt) ==
           static_cast<ssize_t>(sizes.size());
}

HRESULT WavFileStream::CheckPathNowAndThen() {
    constexpr auto kPathCheckInterval = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    // The path is checked at most once a second.
    if (now - lastPathCheck_ < kPathCheckInterval) return S_OK;
    lastPathCheck_ = now;
    if (!PathStillNamesFile()) Fail(SPERR_FILE_WRITE);
    return text_.writeStatus;
}

HRESULT WavFileStream::Checkpoint() {
    // Once closed or failed, the header is left as it is.
    if (!text_.open || Failed(text_.writeStatus)) return text_.writeStatus;
    sinceCheckpoint_ = 0;
    if (rf64_) {
        if (!WriteRf64Sizes()) Fail(SPERR_FILE_WRITE);
        return text_.writeStatus;
    }
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (!HeaderMatchesFile()) Fail(SPERR_FILE_WRITE);
    return text_.writeStatus;
}

std::uint64_t WavFileStream::HeaderSize(bool riff, bool* ok) const {
    // In a plain header the RIFF size is at 4 and the data size is in the header's last 4 bytes.
    // In RF64 each 64-bit ds64 value is read as two 32-bit halves.
    if (!rf64_) return ReadU32(fd_, riff ? 4 : static_cast<off_t>(headerBytes_ - 4), ok);
    const std::uint64_t low = ReadU32(fd_, kDs64RiffSizeAt + (riff ? 0 : 8), ok);
    bool highOk = false;
    const std::uint64_t high = ReadU32(fd_, kDs64RiffSizeAt + (riff ? 4 : 12), &highOk);
    *ok = *ok && highOk;
    return low | (high << 32);
}

bool WavFileStream::HeaderMatchesFile() const {
    bool okRiff = false;
    bool okData = false;
    const std::uint64_t riffSize = HeaderSize(true, &okRiff);
    const std::uint64_t dataSize = HeaderSize(false, &okData);
    const std::uint64_t fileSize = FileSize(fd_);
    if (!okRiff || !okData || fileSize < headerBytes_) return false;
    // Odd data is followed by a pad byte that the RIFF size counts; until the
    // file is closed the pad may be missing from both.
    const std::uint64_t pad = dataSize & 1;
    const std::uint64_t payload = fileSize - headerBytes_;
    // For example, a data size of 5 accepts a payload of 5 or 6 bytes.
    const bool dataAgrees = payload == dataSize || payload == dataSize + pad;
    const std::uint64_t riffBase = headerBytes_ - 8 + dataSize;
    const bool riffAgrees = riffSize == riffBase || riffSize == riffBase + pad;
    return dataAgrees && riffAgrees;
}

void WavFileStream::AppendPadByte() {
    bool ok = false;
    const std::uint64_t dataSize = HeaderSize(false, &ok);
    const std::uint64_t fileSize = FileSize(fd_);
    // The pad is added only when the data is odd and the file ends exactly at the data.
    if (!ok || (dataSize & 1) == 0 || fileSize != headerBytes_ + dataSize) return;
    const std::uint8_t zero = 0;
    if (pwrite(fd_, &zero, 1, static_cast<off_t>(fileSize)) != 1) {
        // No room for the pad byte: readers cope, but say so.
        if (Succeeded(text_.writeStatus)) text_.writeStatus = SPERR_FILE_WRITE;
    }
}

void WavFileStream::Fail(HRESULT status) {
    text_.Fail(status);
    if (!text_.open) return;
    // Drop a partly written frame, then let libsndfile describe what is left.
    const std::uint64_t onDisk = FileSize(fd_);
    const std::uint64_t data = onDisk > headerBytes_ ? onDisk - headerBytes_ : 0;
    const std::uint64_t keep = WholeFrameBytes(data, format_.BlockAlign());
    if (keep != data) {
        // dataBytes_ follows only a truncation that succeeded. The seek then puts the write
        // position at the end again.
        if (ftruncate(fd_, static_cast<off_t>(headerBytes_ + keep)) == 0) dataBytes_ = keep;
        lseek(fd_, 0, SEEK_END);
    }
    if (rf64_) {
        WriteRf64Sizes();
    } else if (file_ != nullptr) {
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    MakeConsistent();
}

void WavFileStream::MakeConsistent() {
    if (fd_ < 0 || HeaderMatchesFile()) return;
    if (rf64_) {
        // The ds64 sizes are rewritten in place, which needs no free space.
        const std::uint64_t fileSize = FileSize(fd_);
        const std::uint64_t data = fileSize > headerBytes_ ? fileSize - headerBytes_ : 0;
        // The usable length is rounded to whole frames, and the sizes are written only if the file
        // could be cut to it.
        dataBytes_ = WholeFrameBytes(data, format_.BlockAlign());
        if (ftruncate(fd_, static_cast<off_t>(headerBytes_ + dataBytes_)) == 0) WriteRf64Sizes();
        return;
    }
    // The header could not be rewritten: cut the data back to what it says,
    // which needs no free space.
    bool ok = false;
    // A plain header keeps the data size in its last 4 bytes.
    const std::uint32_t dataSize = ReadU32(fd_, static_cast<off_t>(headerBytes_ - 4), &ok);
    if (!ok) return;
    const std::uint64_t fileSize = FileSize(fd_);
    // The file is only ever shortened. When the header claims more than the file holds, it is left
    // as is.
    if (headerBytes_ + dataSize <= fileSize) {
        if (ftruncate(fd_, static_cast<off_t>(headerBytes_ + dataSize)) == 0) dataBytes_ = dataSize;
    }
}

}  // namespace orvane
