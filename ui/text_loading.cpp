#include "ui/text_loading.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <new>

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

std::atomic<long> g_fail_after{-1};

void CountBlockForTests() {
    long left = g_fail_after.load();
    if (left == 0) throw std::bad_alloc();
    if (left > 0) g_fail_after.store(left - 1);
}

}  // namespace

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

FileErrorCause ExclusiveFile::Open(const std::string& path) {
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
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return CauseFromErrno(errno);

    int locked;
    do {
        locked = flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return errno == EWOULDBLOCK ? FileErrorCause::kSharingViolation : CauseFromErrno(errno);
    }
    return FileErrorCause::kNone;
}

FileErrorCause ExclusiveFile::Read(char* block, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = read(fd_, block + got, size - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return CauseFromErrno(errno);
        }
        got += static_cast<std::size_t>(n);
    }
    return FileErrorCause::kNone;
}

TextLoadResult LoadTextFile(const std::string& path, const std::string& charset,
                            std::u16string& text) {
    ExclusiveFile file;
    if (FileErrorCause cause = file.Open(path); cause != FileErrorCause::kNone) {
        return {TextLoadOutcome::kFileError, cause};
    }
    try {
        auto decoder = BlockDecoder::Create(charset);
        if (!decoder) return {TextLoadOutcome::kFileError, FileErrorCause::kUnspecified};
        std::u16string built;
        std::array<char, kTextBlockSize> block;
        for (;;) {
            std::size_t got = 0;
            if (FileErrorCause cause = file.Read(block.data(), block.size(), got);
                cause != FileErrorCause::kNone) {
                return {TextLoadOutcome::kFileError, cause};
            }
            if (got == 0) break;
            CountBlockForTests();
            decoder->Decode(std::string_view(block.data(), got), built);
        }
        decoder->Finish(built);
        text.swap(built);
    } catch (const std::bad_alloc&) {
        return {TextLoadOutcome::kOutOfMemory, FileErrorCause::kNone};
    }
    return {};
}

void SetTextLoadFailureAfter(long blocks) { g_fail_after.store(blocks); }

}  // namespace orvane
