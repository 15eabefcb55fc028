// The one way tests signal a process: a pid of 0, 1 or below (a process
// group, init, every process) is refused, never sent.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>

namespace orvane::testing {

inline int SignalProcess(pid_t pid, int signal) {
    if (pid <= 1) {
        errno = EINVAL;
        return -1;
    }
    return ::kill(pid, signal);
}

}  // namespace orvane::testing
