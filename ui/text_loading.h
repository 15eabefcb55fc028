// Loading a plain-text file in the user's charset: the file is held with an
// exclusive lock while it is read in 4096-byte blocks and decoded to UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Why a file could not be opened or read, numbered as the message table is.
enum class FileErrorCause {
    kNone = 0,
    kUnspecified = 1,
    kNotFound = 2,
    kBadPath = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidFile = 6,
    kRemoveCurrentDir = 7,
    kDirectoryFull = 8,
    kSeekFailed = 9,
    kHardwareIo = 10,
    kSharingViolation = 11,
    kLockViolation = 12,
    kDiskFull = 13,
    kEndOfFile = 14,
};

FileErrorCause CauseFromErrno(int error);

// The message for a cause with `path` in place of %1.
std::u16string FileErrorMessage(FileErrorCause cause, std::u16string_view path);

inline constexpr std::u16string_view kOutOfMemoryMessage = u"内存不足。";

// A file opened read-only under an exclusive lock taken without waiting, so
// that no one else who locks it can have it at the same time. Closing the
// file releases the lock.
class ExclusiveFile {
  public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // kNone on success. Only regular files are accepted: a directory, a FIFO
    // or a device is refused as access denied.
    FileErrorCause Open(const std::string& path);
    // Fills `block` up to its size, less only at the end of the file; `got`
    // is 0 once the end is reached.
    FileErrorCause Read(char* block, std::size_t size, std::size_t& got);

  private:
    int fd_ = -1;
};

enum class TextLoadOutcome { kLoaded, kFileError, kOutOfMemory };

struct TextLoadResult {
    TextLoadOutcome outcome = TextLoadOutcome::kLoaded;
    FileErrorCause cause = FileErrorCause::kNone;  // for kFileError
};

constexpr std::size_t kTextBlockSize = 4096;

// Reads the whole file at `path` (a file-system path) as text in `charset`.
// `text` is replaced only when the result is kLoaded; it is left as it was on
// every failure.
TextLoadResult LoadTextFile(const std::string& path, const std::string& charset,
                            std::u16string& text);

// For tests: after `blocks` more blocks have been appended, building the text
// runs out of memory (until reset with -1).
void SetTextLoadFailureAfter(long blocks);

}  // namespace orvane
