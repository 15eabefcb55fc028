#include "speech/espeak/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace orvane::espeak {

namespace {

// Ours, with every symbol bound as the helper loads: the helper forks a
// child per piece, and lazy binding would make each child look up (and copy
// the pages of) the same functions again, about a tenth of a save's page
// faults.
std::vector<char*> HelperEnvironment() {
    static char bindNow[] = "LD_BIND_NOW=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LD_BIND_NOW=", 12) != 0) environment.push_back(*entry);
    }
    environment.push_back(bindNow);
    environment.push_back(nullptr);
    return environment;
}

constexpr int kDefaultTimeoutMs = 15000;
constexpr auto kExitGrace = std::chrono::milliseconds(200);

bool IsExecutable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

std::string ExecutableDir() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

class FdCloser {
  public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int Release() { return std::exchange(fd_, -1); }
    int Get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::string FindHelperPath() {
    if (const char* override = std::getenv("ORVANE_HELPER"); override != nullptr && *override)
        return override;
    // Only where it was installed with the program, never a path compiled in.
    const std::string dir = ExecutableDir();
    if (dir.empty()) return {};
    for (const std::string& candidate :
         {dir + "/" ORVANE_HELPER_NAME,
          dir + "/" ORVANE_HELPER_RELATIVE_DIR "/" ORVANE_HELPER_NAME}) {
        if (IsExecutable(candidate)) return candidate;
    }
    return {};
}

int HelperTimeoutMs() {
    const char* text = std::getenv("ORVANE_HELPER_TIMEOUT_MS");
    if (text == nullptr) return kDefaultTimeoutMs;
    long value = std::strtol(text, nullptr, 10);
    return value > 0 && value < INT_MAX ? static_cast<int>(value) : kDefaultTimeoutMs;
}

HRESULT HelperProcess::Start(std::unique_ptr<HelperProcess>* helper) {
    helper->reset();
    const std::string path = FindHelperPath();
    if (path.empty()) return SPERR_HELPER_NOT_FOUND;

    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return E_FAIL;
    FdCloser ours(sockets[0]);
    FdCloser theirs(sockets[1]);

    // Room for several whole messages, so neither side wakes the other for
    // every few kilobytes of sound.
    const int bufferBytes = 1 << 20;
    for (int fd : sockets) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDOUT_FILENO);
    // Nothing else of ours (files being saved, other helpers' sockets) reaches it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // eSpeak NG talks to stderr a lot ("No envelope" by the thousand for
    // Chinese); the engine reports through statuses instead.
    if (std::getenv("ORVANE_HELPER_STDERR") == nullptr)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    std::vector<char*> environment = HelperEnvironment();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // With the child's end closed here, a helper that exits before its
    // greeting is seen at once as an end of stream.
    close(theirs.Release());
    if (spawned != 0) return SPERR_HELPER_NOT_FOUND;

    // A helper that stops reading (hung) must not block the engine forever.
    const int timeoutMs = HelperTimeoutMs();
    timeval sendTimeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(ours.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    std::unique_ptr<HelperProcess> started(new HelperProcess(pid, ours.Release()));
    MessageHeader header{};
    SampleChunk payload;
    switch (started->Read(&header, &payload, timeoutMs)) {
        case ReadResult::Message:
            break;
        case ReadResult::Timeout:
            return SPERR_ENGINE_TIMEOUT;
        default:
            return SPERR_ENGINE_CRASHED;
    }
    HelloPayload hello{};
    if (static_cast<MessageType>(header.type) != MessageType::Hello ||
        header.length != sizeof hello)
        return SPERR_ENGINE_CRASHED;
    std::memcpy(&hello, payload.data(), sizeof hello);
    if (hello.code != static_cast<std::int32_t>(HelloCode::Ready)) return SPERR_ENGINE_DATA_MISSING;
    *helper = std::move(started);
    return S_OK;
}

HelperProcess::~HelperProcess() { Reap(false); }

bool HelperProcess::LooksAlive() const {
    if (fd_ < 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    return poll(&entry, 1, 0) == 0;
}

bool HelperProcess::Send(MessageType type, const void* payload, std::size_t size) {
    return fd_ >= 0 && WriteMessage(fd_, type, payload, size);
}

bool HelperProcess::SendRaw(const void* data, std::size_t size) {
    return fd_ >= 0 && WriteAll(fd_, data, size);
}

bool HelperProcess::ReadWithin(void* data, std::size_t size, int timeoutMs) {
    auto* bytes = static_cast<char*>(data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        // What has arrived is taken at once; poll only when nothing has.
        ssize_t got = recv(fd_, bytes, size, MSG_DONTWAIT);
        if (got > 0) {
            bytes += got;
            size -= static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd_, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
    }
    return true;
}

HelperProcess::ReadResult HelperProcess::Read(MessageHeader* header, SampleChunk* payload,
                                              int timeoutMs, int wakeFd) {
    if (fd_ < 0) return ReadResult::Closed;
    pollfd entries[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ReadResult::Timeout;
        int ready = poll(entries, wakeFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ReadResult::Closed;
        if (ready == 0) return ReadResult::Timeout;
        if (wakeFd >= 0 && (entries[1].revents & POLLIN)) return ReadResult::Woken;
        if (entries[0].revents != 0) break;
    }
    // A message once begun must arrive whole within the watchdog's time.
    if (!ReadWithin(header, sizeof *header, timeoutMs)) return ReadResult::Closed;
    if (header->length > kMaxPayload) return ReadResult::Closed;
    payload->resize((header->length + 1) / 2);
    if (header->length > 0 && !ReadWithin(payload->data(), header->length, timeoutMs))
        return ReadResult::Closed;
    return ReadResult::Message;
}

void HelperProcess::Kill() { Reap(true); }

void HelperProcess::Reap(bool kill) {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // pid_ is our own spawned child; 1 and below are never signalled.
    if (pid_ <= 1) return;
    if (kill) ::kill(pid_, SIGKILL);
    // Closing the socket ends an idle helper at once; give it a moment,
    // then make sure no zombie or stray child is left.
    const auto deadline = std::chrono::steady_clock::now() + kExitGrace;
    for (;;) {
        pid_t done = waitpid(pid_, nullptr, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
}

}  // namespace orvane::espeak
