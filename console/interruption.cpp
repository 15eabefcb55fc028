/*
 * Routes SIGINT and SIGTERM into the file-scope flag and a self-pipe. The constructor opens the
 * non-blocking pipe and installs the handler. The handler records the signal and writes one byte.
 * The destructor restores the default handlers and closes both ends.
 */
#include "console/interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace orvane::say {

namespace {

volatile sig_atomic_t g_signal = 0;
int g_pipe[2] = {-1, -1};

extern "C" void NoteSignal(int signal) {
    // Only the first signal is kept, so a SIGTERM after a SIGINT does not change the exit status.
    if (g_signal == 0) g_signal = signal;
    const char byte = 1;
    // Non-blocking: a full pipe already wakes whoever waits on it.
    [[maybe_unused]] const ssize_t ignored = write(g_pipe[1], &byte, 1);
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

}  // namespace

Interruption::Interruption() {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    Handle(SIGINT, NoteSignal);
    Handle(SIGTERM, NoteSignal);
}

Interruption::~Interruption() {
    Handle(SIGINT, SIG_DFL);
    Handle(SIGTERM, SIG_DFL);
    for (int& fd : g_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int Interruption::WakeFd() const { return g_pipe[0]; }

int Interruption::Signal() const { return g_signal; }

}  // namespace orvane::say
