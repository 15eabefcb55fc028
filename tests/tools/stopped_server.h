// Stops the private PulseAudio of tests/tools/with-pulse.sh (SIGSTOP), as a
// sound server that locks up does, and lets it go on again (SIGCONT) when
// told or at the end of the scope, whatever the test did meanwhile.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>

#include "tests/tools/signal_process.h"

namespace orvane::testing {

class StoppedServer {
  public:
    // The server's pid from with-pulse.sh, or -1 without one.
    static pid_t ServerPid() {
        const char* pid = std::getenv("ORVANE_TEST_PULSE_PID");
        return pid != nullptr ? static_cast<pid_t>(std::atol(pid)) : -1;
    }

    StoppedServer() : pid_(ServerPid()) {
        stopped_ = pid_ > 1 && SignalProcess(pid_, SIGSTOP) == 0;
    }
    ~StoppedServer() { Resume(); }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

    bool Stopped() const { return stopped_; }

    void Resume() {
        if (stopped_) SignalProcess(pid_, SIGCONT);
        stopped_ = false;
    }

  private:
    pid_t pid_;
    bool stopped_ = false;
};

}  // namespace orvane::testing
