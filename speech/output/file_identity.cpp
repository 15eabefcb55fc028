/*
 * Compares the descriptor's device and inode with those the path names now. A zero link count
 * means the open file was already deleted.
 */
#include "speech/output/file_identity.h"

#include <sys/stat.h>

namespace orvane {

bool PathNamesOpenFile(int fd, const std::string& path) {
    struct stat ours {};
    struct stat named {};
    if (fstat(fd, &ours) != 0 || ours.st_nlink == 0) return false;
    if (stat(path.c_str(), &named) != 0) return false;
    return named.st_dev == ours.st_dev && named.st_ino == ours.st_ino;
}

}  // namespace orvane
