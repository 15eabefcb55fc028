// The processes a process started, seen from outside through /proc. Each of
// its threads lists the children it started itself (/proc/PID/task/TID/
// children), so every thread's list is read: the engine starts helpers from
// threads of its own.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::testing {

// What /proc/PID/stat tells of a process that concerns tests.
struct ProcessStat {
    pid_t pid = -1;
    std::string name;  // as ps shows it: at most 15 bytes
    char state = '?';
    pid_t parent = -1;
    unsigned long long startTicks = 0;  // since boot
};

// The name may hold spaces and ")", so the fields are read after its last ")".
inline std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
    if (pid <= 1) return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    const auto nameStart = line.find('(');
    const auto nameEnd = line.rfind(')');
    if (nameStart == std::string::npos || nameEnd == std::string::npos || nameEnd < nameStart)
        return std::nullopt;
    ProcessStat stat;
    stat.pid = pid;
    stat.name = line.substr(nameStart + 1, nameEnd - nameStart - 1);
    std::istringstream fields(line.substr(nameEnd + 1));
    fields >> stat.state >> stat.parent;
    // Fields 5 to 21 lie between the parent and the start time (field 22).
    std::string skipped;
    for (int field = 5; field <= 21; ++field) fields >> skipped;
    fields >> stat.startTicks;
    if (!fields) return std::nullopt;
    return stat;
}

// The live children of `parent` (zombies left out), oldest first; only those
// named `name` when one is given. Never a pid of 1 or below.
inline std::vector<pid_t> ChildProcesses(pid_t parent, std::string_view name = {}) {
    if (parent <= 1) return {};
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return {};
    std::vector<std::pair<unsigned long long, pid_t>> found;
    while (const dirent* task = readdir(dir)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream children(tasks + "/" + task->d_name + "/children");
        for (long pid = 0; children >> pid;) {
            const auto stat = ReadProcessStat(static_cast<pid_t>(pid));
            if (!stat || stat->parent != parent || stat->state == 'Z' || stat->state == 'X')
                continue;
            if (!name.empty() && stat->name != name) continue;
            found.emplace_back(stat->startTicks, stat->pid);
        }
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    std::vector<pid_t> pids;
    for (const auto& [ticks, pid] : found) pids.push_back(pid);
    return pids;
}

}  // namespace orvane::testing
