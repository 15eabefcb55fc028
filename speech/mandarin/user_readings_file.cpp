/*
 * Finds the readings file's default path and keeps one file's readings current. Each Current() or
 * Reader() call stats the file. The readings are reloaded, and problems reported, only when the
 * file's identity, size or time changed. The reader is rebuilt only after such a reload or when
 * none exists yet.
 */
#include "speech/mandarin/user_readings_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

namespace orvane::mandarin {

std::string DefaultUserReadingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // A relative XDG_CONFIG_HOME is ignored, and HOME is tried instead.
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.config";
    } else {
        return {};
    }
    return folder + "/orvane/readings.txt";
}

// Device and inode catch a file replaced by rename; the nanoseconds catch an edit of the same size
// within one second.
bool UserReadingsFile::Version::operator==(const Version& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

UserReadingsFile::UserReadingsFile(std::string path, Report report)
    : path_(std::move(path)), report_(std::move(report)) {}

UserReadingsFile::Version UserReadingsFile::CurrentVersion() const {
    Version version;
    struct stat info {};
    // An empty path and a failed stat both give a missing file.
    if (path_.empty() || stat(path_.c_str(), &info) != 0) return version;
    version.exists = true;
    version.device = info.st_dev;
    version.inode = info.st_ino;
    version.size = info.st_size;
    version.modified = info.st_mtim;
    return version;
}

bool UserReadingsFile::Refresh() {
    const Version version = CurrentVersion();
    // The first call always loads. A file that went away leaves empty readings with status kOk and
    // reports nothing.
    if (loaded_ && version == version_) return false;
    readings_ = {};
    // No file is no problem: most users have none.
    if (version.exists) readings_ = LoadUserReadings(path_);
    if (report_ && version.exists) {
        if (readings_.status != UserReadingsStatus::kOk)
            report_(path_ + ": " + readings_.status_message);
        for (const UserReadingProblem& problem : readings_.problems)
            report_(path_ + ": " + problem.message);
    }
    version_ = version;
    loaded_ = true;
    return true;
}

const UserReadings& UserReadingsFile::Current() {
    if (Refresh()) readerStale_ = true;
    return readings_;
}

const MandarinReader& UserReadingsFile::Reader() {
    Current();
    if (readerStale_ || !reader_) {
        reader_.emplace(readings_);
        readerStale_ = false;
    }
    return *reader_;
}

}  // namespace orvane::mandarin
