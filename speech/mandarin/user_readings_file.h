// The user's readings file as the engine uses it: looked up in the user's
// config folder, read again whenever it changed (so an edit counts from the
// next text on), and each version's problems told once.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>

#include "speech/mandarin/mandarin_reader.h"
#include "speech/mandarin/user_readings.h"

namespace orvane::mandarin {

// $XDG_CONFIG_HOME/orvane/readings.txt, or ~/.config/orvane/readings.txt
// when XDG_CONFIG_HOME is unset or not absolute; empty without either.
std::string DefaultUserReadingsPath();

class UserReadingsFile {
  public:
    using Report = std::function<void(const std::string& line)>;

    // `report` gets one line per problem, "PATH: line N: ...".
    UserReadingsFile(std::string path, Report report);

    // The reader with the file's current readings; the file is looked at
    // again on every call and read only when it changed.
    const MandarinReader& Reader();

  private:
    struct Version {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Version& other) const;
    };
    Version CurrentVersion() const;
    void Load(const Version& version);

    std::string path_;
    Report report_;
    bool loaded_ = false;
    Version version_;
    MandarinReader reader_;
};

}  // namespace orvane::mandarin
