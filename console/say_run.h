// orvane-say from its command line to its exit status.
#pragma once

namespace orvane::say {

// 0 done, 1 usage, 2 an input unreadable, 3 the engine or the output failed,
// 128 + the signal when SIGINT or SIGTERM stopped it.
int Run(int argc, char** argv);

}  // namespace orvane::say
