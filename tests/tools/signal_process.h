// The one way tests signal a process: only a process this test started
// (directly or through its children), or one the wrapper script that started
// this test started beside it. A pid of 1 or below is never sent to.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace orvane::testing {

// The parent of a process, or -1 when it is gone. The name in /proc/PID/stat
// may hold spaces and ")", so the fields are read after its last ")".
inline pid_t ParentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) return -1;
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return -1;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string state;
    pid_t parent = -1;
    fields >> state >> parent;
    return fields ? parent : -1;
}

inline bool StartedByThisTest(pid_t pid) {
    for (pid_t at = pid; at > 1; at = ParentOf(at)) {
        if (at == getpid()) return at != pid;
    }
    return false;
}

inline bool StartedBesideThisTest(pid_t pid) {
    return pid != getpid() && ParentOf(pid) == getppid() && getppid() > 1;
}

inline int SignalProcess(pid_t pid, int signal) {
    if (pid <= 1 || !(StartedByThisTest(pid) || StartedBesideThisTest(pid))) {
        errno = EPERM;
        return -1;
    }
    return ::kill(pid, signal);
}

}  // namespace orvane::testing
