// Loading a plain-text file in the user's charset: the file is held with an
// exclusive lock while it is read in 4096-byte blocks and decoded to UTF-16.
#pragma once

#include <sys/file.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Takes a lock on a descriptor as flock(2) does: 0, or -1 with errno set.
using LockFunction = std::function<int(int fd, int operation)>;

// Bytes of memory the program can still take without pushing the system into
// swap; the largest value when that cannot be told.
using MemoryGauge = std::function<std::uint64_t()>;

// What memory is free now: the system's available memory, capped by the
// memory limit of the process's control group.
std::uint64_t AvailableMemory();
// What the memory limits of the groups listed in `membershipFile` (as
// /proc/self/cgroup lists them: cgroup v2 and v1's memory controller) still
// allow, with the groups under `cgroupRoot`; the maximum without a limit.
std::uint64_t GroupAvailableMemory(const std::string& membershipFile,
                                   const std::string& cgroupRoot);

// The system services loading leans on.
struct TextFileAccess {
    LockFunction lock = [](int fd, int operation) { return flock(fd, operation); };
    MemoryGauge availableMemory = AvailableMemory;
};

// A file opened read-only under an exclusive lock taken without waiting, so
// that no one else who locks it can have it at the same time. Closing the
// file releases the lock. A file system that cannot lock such a descriptor
// (NFS wants one open for writing) gets the file unlocked.
class ExclusiveFile {
  public:
    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // kNone on success. Only regular files are accepted: a directory, a FIFO
    // or a device is refused as access denied.
    FileErrorCause Open(const std::string& path, const LockFunction& lock);
    // The file's size when it was opened: reading ends there even if the file
    // grows meanwhile. Files in /proc tell 0 and are read to their end.
    std::uint64_t Size() const { return size_; }
    // Fills `block` up to its size, less only at the end; `got` is 0 once the
    // end is reached.
    FileErrorCause Read(char* block, std::size_t size, std::size_t& got);

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t left_ = 0;  // of size_, not read yet
    bool bounded_ = true;     // false: the size told nothing
};

enum class TextLoadOutcome { kLoaded, kFileError, kOutOfMemory };

struct TextLoadResult {
    TextLoadOutcome outcome = TextLoadOutcome::kLoaded;
    FileErrorCause cause = FileErrorCause::kNone;  // for kFileError
};

constexpr std::size_t kTextBlockSize = 4096;

// Reads the file at `path` (a file-system path), up to its size at opening,
// as text in `charset`. A file whose text could not fit in the memory
// `access` reports free is not read (kOutOfMemory). `text` is replaced only
// when the result is kLoaded; it is left as it was on every failure.
TextLoadResult LoadTextFile(const std::string& path, const std::string& charset, QString& text,
                            const TextFileAccess& access = {});

}  // namespace orvane
