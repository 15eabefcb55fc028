// SIGINT and SIGTERM as a flag and a descriptor that becomes readable: the
// handler only writes a byte, and the program stops at its next wait.
#pragma once

namespace orvane::say {

class Interruption {
  public:
    // Installs the handlers (without SA_RESTART, so a blocking call returns).
    Interruption();
    // Puts the default handlers back.
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Readable once a signal came; for poll() beside other descriptors.
    int WakeFd() const;
    // The signal that came, or 0.
    int Signal() const;
    bool Interrupted() const { return Signal() != 0; }
    // 130 for SIGINT, 143 for SIGTERM.
    int ExitStatus() const { return 128 + Signal(); }
};

}  // namespace orvane::say
