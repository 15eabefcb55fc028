// Loaded into the helper by a test (LD_PRELOAD): before each fork, appends
// the forking process's name and its number of threads, as
// /proc/self/status gives them, to the file named by ORVANE_FORK_LOG, one
// line per fork ("orvane-voice 1"). It allocates nothing, so it is as safe
// in a fork as the fork itself.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// The value of the "key:\t" line of a /proc status text; empty when missing.
void StatusValue(const char* status, const char* key, const char** value, std::size_t* length) {
    *value = "";
    *length = 0;
    const std::size_t keyLength = std::strlen(key);
    for (const char* line = status; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) end = line + std::strlen(line);
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* start = line + keyLength + 1;
            while (start < end && (*start == '\t' || *start == ' ')) ++start;
            *value = start;
            *length = static_cast<std::size_t>(end - start);
            return;
        }
        line = *end == '\n' ? end + 1 : end;
    }
}

void Append(char* line, std::size_t* used, std::size_t room, const char* text, std::size_t length) {
    const std::size_t taken = length < room - *used ? length : room - *used;
    std::memcpy(line + *used, text, taken);
    *used += taken;
}

void NoteFork() {
    const char* log = std::getenv("ORVANE_FORK_LOG");
    if (log == nullptr) return;
    char status[8192];
    const int in = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    std::size_t size = 0;
    for (ssize_t got = 0; size < sizeof status - 1; size += static_cast<std::size_t>(got)) {
        got = read(in, status + size, sizeof status - 1 - size);
        if (got <= 0) break;
    }
    close(in);
    status[size] = '\0';
    const char* name = nullptr;
    const char* threads = nullptr;
    std::size_t nameLength = 0, threadsLength = 0;
    StatusValue(status, "Name", &name, &nameLength);
    StatusValue(status, "Threads", &threads, &threadsLength);
    char line[128];
    std::size_t used = 0;
    Append(line, &used, sizeof line - 1, name, nameLength);
    Append(line, &used, sizeof line - 1, " ", 1);
    Append(line, &used, sizeof line - 1, threads, threadsLength);
    line[used++] = '\n';
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out < 0) return;
    // One write of a short line: lines of processes forking at once never mix.
    if (write(out, line, used) < 0) {
    }
    close(out);
}

}  // namespace

extern "C" pid_t fork() {
    using Fork = pid_t (*)();
    static const Fork next = reinterpret_cast<Fork>(dlsym(RTLD_NEXT, "fork"));
    NoteFork();
    return next != nullptr ? next() : -1;
}
