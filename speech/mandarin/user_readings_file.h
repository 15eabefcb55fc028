// The user's readings file as the engine uses it: looked up in the user's
// config folder, read again whenever it changed (so an edit counts from the
// next text on), and each version's problems told once.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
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

    // `report`, when given, gets one line per problem, "PATH: line N: ...".
    explicit UserReadingsFile(std::string path, Report report = {});

    // The file's readings as they are now: it is looked at on every call and
    // read only when it changed (or appeared, or went).
    const UserReadings& Current();
    // A reader with the current readings.
    const MandarinReader& Reader();
    const std::string& Path() const { return path_; }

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
    bool Refresh();  // true when the readings changed

    std::string path_;
    Report report_;
    bool loaded_ = false;
    Version version_;
    UserReadings readings_;
    // Made on the first Reader() only: a reader opens the whole table, some
    // megabytes that a caller who only checks the file never needs in memory.
    std::optional<MandarinReader> reader_;
    bool readerStale_ = true;
};

}  // namespace orvane::mandarin
