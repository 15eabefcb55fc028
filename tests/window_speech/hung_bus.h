// A session bus that hangs, as a stopped or deadlocked dbus-daemon does: it
// never accepts a connection. While its backlog has room the kernel completes
// each connection and the authentication handshake gets no reply; once the
// backlog is full, connect() itself blocks. It hangs up on every connection
// when told to, at a given time, or at the end of scope.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/temp_dir.h"

namespace orvane::testing {

enum class BusHang { HandshakeUnanswered, BacklogFull };

class HungBus {
  public:
    explicit HungBus(BusHang hang) : m_path(m_dir.File("bus")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_path.size() >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        m_fd = fd;
        const int backlog = hang == BusHang::BacklogFull ? 0 : 64;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, backlog) != 0 || (hang == BusHang::BacklogFull && !FillBacklog(address))) {
            HangUp();
        }
    }
    ~HungBus() {
        {
            const std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        if (m_timer.joinable()) m_timer.join();
        HangUp();
        for (const int fd : m_fillers) ::close(fd);
    }
    HungBus(const HungBus&) = delete;
    HungBus& operator=(const HungBus&) = delete;

    bool Listening() const { return m_fd >= 0; }
    std::string Address() const { return "unix:path=" + m_path; }

    // Hangs up from a thread of its own, so even a blocked caller is let go.
    void HangUpAfter(std::chrono::milliseconds delay) {
        m_timer = std::thread([this, delay] {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, delay, [this] { return m_ending; });
            HangUp();
        });
    }

  private:
    // Connects without blocking until the next connect would block.
    bool FillBacklog(const sockaddr_un& address) {
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return false;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(fd);
                return errno == EAGAIN;
            }
            m_fillers.push_back(fd);
        }
        return false;
    }

    // Closing the listening socket resets every connection still in its backlog.
    void HangUp() {
        const int fd = m_fd.exchange(-1);
        if (fd >= 0) ::close(fd);
    }

    TempDir m_dir;
    std::string m_path;
    std::atomic<int> m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ending = false;
    std::thread m_timer;
    std::vector<int> m_fillers;
};

}  // namespace orvane::testing
