// Whether a path still names a file that is being written.
#pragma once

#include <string>

namespace orvane {

// False when the open file `fd` was removed, its folder went away or another
// file was put in its place at `path`: then the path holds none of what is
// written.
bool PathNamesOpenFile(int fd, const std::string& path);

}  // namespace orvane
