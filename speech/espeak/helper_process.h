// One running eSpeak NG helper, seen from the window's process: a child
// connected by a socket. Destroying it ends and reaps the child.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "speech/espeak/protocol.h"
#include "speech/status.h"

namespace orvane::espeak {

// Where the helper program is: $ORVANE_HELPER, else beside the executable or
// in ../libexec/orvane from it; empty when it is in neither.
std::string FindHelperPath();

// Its stderr goes to /dev/null unless $ORVANE_HELPER_STDERR is set.

// How long a helper may stay silent before it counts as hung:
// $ORVANE_HELPER_TIMEOUT_MS, else 15 s.
int HelperTimeoutMs();

class HelperProcess {
  public:
    enum class ReadResult { Message, Woken, Timeout, Closed };

    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Spawns a helper and waits for its greeting: SPERR_HELPER_NOT_FOUND,
    // SPERR_ENGINE_DATA_MISSING, SPERR_ENGINE_CRASHED or SPERR_ENGINE_TIMEOUT.
    static HRESULT Start(std::unique_ptr<HelperProcess>* helper);

    pid_t Pid() const { return pid_; }

    // False when the child has gone away (or sent something unasked).
    bool LooksAlive() const;

    bool Send(MessageType type, const void* payload, std::size_t size);
    bool SendRaw(const void* data, std::size_t size);

    // Waits up to timeoutMs for a message; returns Woken as soon as wakeFd
    // (if >= 0) becomes readable. The payload is read whole.
    ReadResult Read(MessageHeader* header, SampleChunk* payload, int timeoutMs, int wakeFd = -1);

    // SIGKILL, then reap.
    void Kill();

  private:
    HelperProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    bool ReadWithin(void* data, std::size_t size, int timeoutMs);
    void Reap(bool kill);

    pid_t pid_ = -1;
    int fd_ = -1;
};

}  // namespace orvane::espeak
