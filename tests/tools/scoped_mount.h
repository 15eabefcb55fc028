// A mount that a test sets up and always takes down (needs root; callers skip
// when Mounted() is false).
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace orvane::testing {

class ScopedMount {
  public:
    // Creates `target` if it is missing.
    ScopedMount(const std::string& target, const char* type, const char* source,
                unsigned long flags, const char* options)
        : target_(target) {
        std::error_code ignored;
        std::filesystem::create_directories(target, ignored);
        if (mount(source, target.c_str(), type, flags, options) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~ScopedMount() {
        if (mounted_) umount2(target_.c_str(), MNT_DETACH);
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    // Read-only bind mounts need a second, remounting call.
    bool RemountReadOnly() {
        return mount(nullptr, target_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                     nullptr) == 0;
    }

  private:
    std::string target_;
    bool mounted_ = false;
    std::string error_;
};

// A small tmpfs, e.g. SmallDisk(path, "64k"), for writes that fill the disk.
class SmallDisk : public ScopedMount {
  public:
    SmallDisk(const std::string& path, const std::string& size)
        : ScopedMount(path, "tmpfs", "orvane-test", 0, ("size=" + size).c_str()) {}
};

}  // namespace orvane::testing
