/*
 * Reads one input named on the command line into a QString. Standard input, FIFOs and character
 * devices go through a poll loop that a wake descriptor can end; regular files go through
 * LoadTextFile. Streams are read in blocks, checked for a 0 byte in their first 64 KiB and decoded
 * block by block. Regular files get the same 0-byte check from a separate sniffing read. Every
 * successful read then passes Checked, which refuses text that LooksBinary judges to be data, so
 * the caller's text is replaced only by a text that passed.
 */
#include "console/text_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "ui/text_decoder.h"

namespace orvane::say {

namespace {

// Closes the descriptor on scope exit only when owned. This lets standard input be handled the
// same way as an opened FIFO without being closed.
class Descriptor {
  public:
    explicit Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~Descriptor() {
        if (owned_ && fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
    bool owned_;
};

enum class WaitResult { Readable, Woken, Failed };

WaitResult WaitForInput(int fd, int wakeFd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        // A timeout of -1 waits without limit. Only input, an error or hang-up on fd, or the wake
        // descriptor ends the wait.
        const int ready = poll(entries, wakeFd >= 0 ? 2 : 1, -1);
        // With a wake descriptor, a signal that interrupts poll is reported through that
        // descriptor on the next round. Without one, the interruption is treated as a failure.
        if (ready < 0 && errno == EINTR) {
            if (wakeFd >= 0) continue;  // the wake descriptor tells
            return WaitResult::Failed;
        }
        if (ready < 0) return WaitResult::Failed;
        // The wake descriptor is checked before fd, so an interruption wins over input that is
        // also pending. Any revents on fd, including hang-up or error, counts as readable, and the
        // following read reports end or failure.
        if (wakeFd >= 0 && (entries[1].revents & POLLIN)) return WaitResult::Woken;
        if (entries[0].revents != 0) return WaitResult::Readable;
    }
}

// Text has no 0 byte; where the first 64 KiB hold one, the input is data.
constexpr std::size_t kSniffBytes = 64 * 1024;

bool HasZeroByte(const char* bytes, std::size_t size) {
    return std::memchr(bytes, 0, size) != nullptr;
}

// Reopens the file and reads up to 64 KiB once. A file that cannot be opened, or an empty read,
// counts as text, leaving errors to the loader's own result.
bool StartsWithData(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    const Descriptor owned(fd, true);
    std::array<char, kSniffBytes> head;
    const ssize_t got = read(fd, head.data(), head.size());
    return got > 0 && HasZeroByte(head.data(), static_cast<std::size_t>(got));
}

// Fills the block as a file read would (the window decodes 4096-byte
// blocks, each up to its first 0 byte); `got` 0 at the end.
InputResult ReadBlock(int fd, int wakeFd, char* block, std::size_t size, std::size_t& got) {
    // Keeps reading until the block is full, so every block except the last is complete. A result
    // of Loaded with got below size means the end of input.
    got = 0;
    while (got < size) {
        const WaitResult waited = WaitForInput(fd, wakeFd);
        if (waited == WaitResult::Woken) return {InputOutcome::Interrupted};
        if (waited == WaitResult::Failed) return {InputOutcome::FileError, CauseFromErrno(errno)};
        const ssize_t n = read(fd, block + got, size - got);
        if (n == 0) break;
        if (n < 0) {
            // EAGAIN can occur because FIFOs are opened non-blocking. Retrying it, like EINTR,
            // returns to poll instead of failing.
            if (errno == EINTR || errno == EAGAIN) continue;
            return {InputOutcome::FileError, CauseFromErrno(errno)};
        }
        got += static_cast<std::size_t>(n);
    }
    return {};
}

InputResult ReadStream(int fd, const std::string& charset, int wakeFd, QString* text) {
    try {
        auto decoder = BlockDecoder::Create(charset);
        if (!decoder) return {InputOutcome::FileError, FileErrorCause::kUnspecified};
        QString built;
        std::array<char, kTextBlockSize> block;
        // total counts the bytes already checked. Each block that starts below 64 KiB is scanned
        // whole, so the zero-byte check covers at least the first 64 KiB.
        for (std::size_t total = 0;;) {
            std::size_t got = 0;
            const InputResult read = ReadBlock(fd, wakeFd, block.data(), block.size(), got);
            if (read.outcome != InputOutcome::Loaded) return read;
            if (got == 0) break;
            // Refuses the input as soon as a 0 byte appears, before decoding that block. For
            // example, with 4096-byte blocks, blocks 0 through 15 are scanned and the 17th is not.
            if (total < kSniffBytes && HasZeroByte(block.data(), got))
                return {InputOutcome::FileError, FileErrorCause::kInvalidFile};
            total += got;
            decoder->Decode(std::string_view(block.data(), got), built);
        }
        // Finish lets the decoder flush what it still holds from the last block. The swap happens
        // only after that, so on any failure the caller's text is left untouched.
        decoder->Finish(built);
        text->swap(built);
    } catch (const std::bad_alloc&) {
        return {InputOutcome::OutOfMemory};
    }
    return {};
}

// A FIFO is opened without waiting for a writer; reading then waits for one.
InputResult ReadPipe(const std::string& path, const std::string& charset, int wakeFd,
                     QString* text) {
    // Retries open while a signal interrupts it. O_NONBLOCK keeps open from waiting for a writer,
    // leaving the waiting to poll, where the wake descriptor can end it.
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {InputOutcome::FileError, CauseFromErrno(errno)};
    const Descriptor owned(fd, true);
    return ReadStream(fd, charset, wakeFd, text);
}

InputResult Checked(InputResult result, QString* loaded, QString* text) {
    if (result.outcome != InputOutcome::Loaded) return result;
    if (LooksBinary(*loaded)) return {InputOutcome::FileError, FileErrorCause::kInvalidFile};
    text->swap(*loaded);
    return result;
}

}  // namespace

// Counts UTF-16 units that are replacement characters or C0 controls other than 0x09 to 0x0D. With
// 100 units, 11 such units give 110 > 100 and the text is refused, while exactly 10 give 100 >
// 100, which is false. An empty text is never binary.
bool LooksBinary(const QString& text) {
    qsizetype odd = 0;
    for (const QChar unit : text) {
        const char16_t c = unit.unicode();
        if (c == 0xFFFD || (c < 0x20 && (c < 0x09 || c > 0x0D))) ++odd;
    }
    return odd * 10 > text.size();
}

InputResult ReadInput(const std::string& name, const std::string& charset, int wakeFd,
                      QString* text) {
    QString loaded;
    if (name == "-") {
        // Standard input is wrapped without ownership, so it stays open for the rest of the
        // process.
        const Descriptor in(STDIN_FILENO, false);
        return Checked(ReadStream(in.Get(), charset, wakeFd, &loaded), &loaded, text);
    }
    struct stat info {};
    // FIFOs and character devices take the stream path so their reads can be interrupted. If stat
    // fails, the name falls through to LoadTextFile, which reports the cause.
    if (stat(name.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        return Checked(ReadPipe(name, charset, wakeFd, &loaded), &loaded, text);
    }
    const TextLoadResult result = LoadTextFile(name, charset, loaded);
    // The sniff runs only after a successful load. A regular file with a 0 byte in its first 64
    // KiB is refused even though the loader accepted it.
    if (result.outcome == TextLoadOutcome::kLoaded && StartsWithData(name))
        return {InputOutcome::FileError, FileErrorCause::kInvalidFile};
    switch (result.outcome) {
        case TextLoadOutcome::kLoaded:
            return Checked({}, &loaded, text);
        case TextLoadOutcome::kOutOfMemory:
            return {InputOutcome::OutOfMemory};
        case TextLoadOutcome::kFileError:
            break;
    }
    return {InputOutcome::FileError, result.cause};
}

}  // namespace orvane::say
