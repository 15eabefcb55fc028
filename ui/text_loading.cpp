#include "ui/text_loading.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <limits>
#include <new>
#include <string_view>

#include "ui/text_decoder.h"

namespace orvane {

namespace {

// Indexed by FileErrorCause.
constexpr std::array<std::u16string_view, 15> kCauseTexts = {
    u"",
    u"访问 %1 时发生了未知错误。",
    u"没有找到 %1。",
    u"%1 包含错误的路径。",
    u"无法打开 %1，因为已打开过多文件。",
    u"拒绝访问 %1。",
    u"与 %1 关联的文件句柄不正确。",
    u"无法删除 %1，因为它是当前目录。",
    u"目录已满，无法创建 %1。",
    u"对 %1 进行查找失败。",
    u"访问 %1 时遇到了硬件 I/O 错误。",
    u"访问 %1 时遇到了共享冲突。",
    u"访问 %1 时遇到了锁定冲突。",
    u"访问 %1 时磁盘已满。",
    u"访问 %1 时尝试越过其结尾。",
};

constexpr std::uint64_t kUnknownMemory = std::numeric_limits<std::uint64_t>::max();

// "MemAvailable:  123456 kB" from /proc/meminfo, in bytes.
std::uint64_t SystemAvailableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    const std::string key = "MemAvailable:";
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;
    }
    return kUnknownMemory;
}

std::uint64_t ReadNumber(const std::string& path) {
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (!(file >> value)) return kUnknownMemory;  // also "max"
    return value;
}

// What a control group still allows: its limit less its use, or
// kUnknownMemory without a limit.
std::uint64_t Headroom(const std::string& limitFile, const std::string& usageFile) {
    const std::uint64_t limit = ReadNumber(limitFile);
    const std::uint64_t used = ReadNumber(usageFile);
    if (limit == kUnknownMemory || used == kUnknownMemory) return kUnknownMemory;
    return limit > used ? limit - used : 0;
}

// Whether a cgroup v1 line's controllers ("4:memory:/x", "5:cpu,memory:/x")
// include the memory controller.
bool HasMemoryController(std::string_view controllers) {
    while (!controllers.empty()) {
        const std::size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "memory") return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

// Files that tell size 0 may still have text (/proc, /sys, cgroup and some
// FUSE files): those are read up to their end.
bool TellsNoSize(const struct stat& info) { return info.st_size == 0; }

// Whether a refused lock means that someone else holds it; any other refusal
// is the file system's (NFS gives EBADF for a read-only descriptor).
bool HeldElsewhere(int error) { return error == EWOULDBLOCK; }

// Units a block may add beyond its own bytes: the unfinished character
// carried over from the block before. No multibyte charset gives more than
// one UTF-16 unit per byte (four bytes give at most a pair).
constexpr std::size_t kCarriedUnits = 16;

// Makes room in `text` for `more` units without moving it again, after
// asking the gauge whether that much memory is free. False when it is not.
bool MakeRoom(QString& text, std::uint64_t more, const MemoryGauge& gauge) {
    const auto size = static_cast<std::uint64_t>(text.size());
    const auto capacity = static_cast<std::uint64_t>(text.capacity());
    if (capacity - size >= more) return true;
    const std::uint64_t wanted = std::max(size + more, capacity * 2);
    if (wanted - size > gauge() / sizeof(char16_t)) return false;
    text.reserve(static_cast<qsizetype>(wanted));
    return true;
}

}  // namespace

std::uint64_t GroupAvailableMemory(const std::string& membershipFile,
                                   const std::string& cgroupRoot) {
    std::ifstream membership(membershipFile);
    std::string line;
    std::uint64_t available = kUnknownMemory;
    while (std::getline(membership, line)) {
        // "ID:CONTROLLERS:PATH"; cgroup v2 has ID 0 and no controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.rfind("0::", 0) == 0) {
            const std::string dir = cgroupRoot + path;
            available = std::min(available, Headroom(dir + "/memory.max", dir + "/memory.current"));
        } else if (HasMemoryController(controllers)) {
            const std::string dir = cgroupRoot + "/memory" + path;
            available = std::min(available, Headroom(dir + "/memory.limit_in_bytes",
                                                     dir + "/memory.usage_in_bytes"));
        }
    }
    return available;
}

std::uint64_t AvailableMemory() {
    return std::min(SystemAvailableMemory(),
                    GroupAvailableMemory("/proc/self/cgroup", "/sys/fs/cgroup"));
}

FileErrorCause CauseFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return FileErrorCause::kNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return FileErrorCause::kBadPath;
        case EMFILE:
        case ENFILE:
            return FileErrorCause::kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:  // what the home platform says for a directory
        case EEXIST:
            return FileErrorCause::kAccessDenied;
        case EIO:
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return FileErrorCause::kHardwareIo;
        case ESPIPE:
            return FileErrorCause::kSeekFailed;
        case ENOLCK:
            return FileErrorCause::kLockViolation;
        case ENOSPC:
        case EDQUOT:
            return FileErrorCause::kDiskFull;
        default:
            return FileErrorCause::kUnspecified;
    }
}

std::u16string FileErrorMessage(FileErrorCause cause, std::u16string_view path) {
    const auto index = static_cast<std::size_t>(cause);
    std::u16string text(index < kCauseTexts.size() && index != 0 ? kCauseTexts[index]
                                                                 : kCauseTexts[1]);
    const std::size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, path);
    return text;
}

ExclusiveFile::~ExclusiveFile() {
    if (fd_ >= 0) close(fd_);  // also drops the lock
}

FileErrorCause ExclusiveFile::Open(const std::string& path, const LockFunction& lock) {
    // Non-blocking so that a FIFO without a writer cannot hang the window.
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return CauseFromErrno(errno);
    fd_ = fd;

    struct stat info;
    if (fstat(fd_, &info) != 0) return CauseFromErrno(errno);
    if (S_ISDIR(info.st_mode)) return CauseFromErrno(EISDIR);
    // Pipes and devices may never end; only plain files are text files here.
    if (!S_ISREG(info.st_mode)) return FileErrorCause::kAccessDenied;
    size_ = left_ = static_cast<std::uint64_t>(info.st_size);
    bounded_ = !TellsNoSize(info);
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return CauseFromErrno(errno);

    int locked;
    do {
        locked = lock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && HeldElsewhere(errno)) return FileErrorCause::kSharingViolation;
    return FileErrorCause::kNone;
}

FileErrorCause ExclusiveFile::Read(char* block, std::size_t size, std::size_t& got) {
    got = 0;
    if (bounded_) size = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    while (got < size) {
        const ssize_t n = read(fd_, block + got, size - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return CauseFromErrno(errno);
        }
        got += static_cast<std::size_t>(n);
    }
    if (bounded_) left_ -= got;
    return FileErrorCause::kNone;
}

TextLoadResult LoadTextFile(const std::string& path, const std::string& charset, QString& text,
                            const TextFileAccess& access) {
    ExclusiveFile file;
    if (FileErrorCause cause = file.Open(path, access.lock); cause != FileErrorCause::kNone) {
        return {TextLoadOutcome::kFileError, cause};
    }
    const TextLoadResult out_of_memory{TextLoadOutcome::kOutOfMemory, FileErrorCause::kNone};
    try {
        auto decoder = BlockDecoder::Create(charset);
        if (!decoder) return {TextLoadOutcome::kFileError, FileErrorCause::kUnspecified};
        // Room at once for the most the file can give, so the text never
        // moves while it grows; pages past what is written are never touched
        // and the squeeze gives them back. Files that tell no size (as in
        // /proc) grow as they are read.
        QString built;
        if (!MakeRoom(built, file.Size() + kCarriedUnits, access.availableMemory)) {
            return out_of_memory;
        }
        std::array<char, kTextBlockSize> block;
        for (;;) {
            std::size_t got = 0;
            if (FileErrorCause cause = file.Read(block.data(), block.size(), got);
                cause != FileErrorCause::kNone) {
                return {TextLoadOutcome::kFileError, cause};
            }
            if (got == 0) break;
            if (!MakeRoom(built, got + kCarriedUnits, access.availableMemory)) return out_of_memory;
            decoder->Decode(std::string_view(block.data(), got), built);
        }
        decoder->Finish(built);
        built.squeeze();
        text.swap(built);
    } catch (const std::bad_alloc&) {
        return out_of_memory;
    }
    return {};
}

}  // namespace orvane
