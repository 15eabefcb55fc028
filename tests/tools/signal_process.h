// The one way tests signal a process: only a process this test started
// (directly or through its children), or the sound server the wrapper script
// that started this test started beside it. A pid of 1 or below is never sent to.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// The sound server the wrapper script started for this test: the one pid it
// names in ORVANE_TEST_PULSE_PID, and only while it is still the wrapper's child.
inline bool StartedBesideThisTest(pid_t pid) {
    const char* named = std::getenv("ORVANE_TEST_PULSE_PID");
    if (named == nullptr || std::to_string(pid) != named) return false;
    return pid != getpid() && getppid() > 1 && ParentOf(pid) == getppid();
}

inline int SignalProcess(pid_t pid, int signal) {
    // Checked here, right before the signal: never 1 or below, never a stranger.
    if (pid <= 1 || !(StartedByThisTest(pid) || StartedBesideThisTest(pid))) {
        errno = EPERM;
        return -1;
    }
    return ::kill(pid, signal);
}

}  // namespace orvane::testing
