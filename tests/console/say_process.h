// Runs the built orvane-say as a user would: arguments, standard input (bytes
// or a file), the environment, and its stdout, stderr and exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/signal_process.h"

// The calling process's environment, copied as the starting point for the child's environment.
extern char** environ;

namespace orvane::say::testing {

struct SayResult {
    int status = -1;  // exit status, or 128 + the signal that killed it
    std::string out;
    std::string err;
};

struct SayRun {
    std::vector<std::string> args;      // after the program's name
    std::string input;                  // written to its stdin, then closed
    std::vector<std::string> extraEnv;  // NAME=VALUE
    bool stderrOnTerminal = false;      // stderr on a pseudo-terminal
    std::string stdoutPath;             // stdout to this file instead of a pipe
};

// Each NAME=VALUE replaces any inherited entry; the matched prefix includes '=', so
// "LANG=zh_CN.UTF-8" removes LANG but keeps LANGUAGE.
inline std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    for (const std::string& add : extra) {
        const std::string name = add.substr(0, add.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(add);
    }
    return env;
}

// The pointers refer into strings, which must outlive them and must not change size; the final
// null ends argv or envp.
inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A started orvane-say; its output is gathered by Finish().
class SayProcess {
  public:
    // All descriptors are close-on-exec, so the child keeps only the three moved onto its standard
    // streams, and the parent keeps the stdin write end and the read ends.
    explicit SayProcess(const SayRun& run) {
        int in[2], out[2], err[2];
        // An early return leaves pid_ at -1 and starts no process.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        if (run.stderrOnTerminal) {
            // A pseudo-terminal takes the place of the stderr pipe, so the program finds a
            // terminal on stderr.
            if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) return;
            fcntl(err[0], F_SETFD, FD_CLOEXEC);
            fcntl(err[1], F_SETFD, FD_CLOEXEC);
        } else if (pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        if (run.stdoutPath.empty()) {
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        } else {
            // Opened write-only without O_CREAT, so the file must already exist; the stdout pipe
            // then has no writer, and Finish sees it end at once.
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.stdoutPath.c_str(),
                                             O_WRONLY, 0);
        }
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> args = {ORVANE_SAY};
        args.insert(args.end(), run.args.begin(), run.args.end());
        std::vector<std::string> env = Environment(run.extraEnv);
        auto argv = Pointers(args);
        auto envp = Pointers(env);
        if (posix_spawn(&pid_, ORVANE_SAY, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends, so reads end when the child, the only other holder,
        // exits.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        // Input is written on its own thread, so a child that writes output before it reads cannot
        // block against a parent that is not reading yet; closing fd ends the input.
        feeder_ = std::thread([fd = in[1], input = run.input] {
            // Ignored so that a child exiting without reading makes write fail instead of killing
            // the test; the setting applies to the whole process.
            signal(SIGPIPE, SIG_IGN);
            std::size_t sent = 0;
            while (sent < input.size()) {
                const ssize_t n = write(fd, input.data() + sent, input.size() - sent);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            close(fd);
        });
    }
    // A child still running is killed and reaped, so no child outlives its SayProcess.
    ~SayProcess() {
        if (pid_ > 0) {
            orvane::testing::SignalProcess(pid_, SIGKILL);
            Finish();
        }
        if (feeder_.joinable()) feeder_.join();
    }
    SayProcess(const SayProcess&) = delete;
    SayProcess& operator=(const SayProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running() const {
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped for Finish; si_pid stays 0 as long as it has not
        // exited.
        return pid_ > 0 &&
               waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Gathers stdout and stderr until both close, then the exit status.
    SayResult Finish() {
        SayResult result;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        int open = 2;
        // Waits until both streams close, reading each readable one up to 64 KiB per round.
        while (open > 0 && poll(fds, 2, -1) >= 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[65536];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                    (i == 0 ? outSeen_ : errSeen_).append(buffer, static_cast<std::size_t>(n));
                } else {  // end, or EIO once a pseudo-terminal's far side closed
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        // The wait is retried after a failure such as an interrupted call.
        while (pid_ > 0 && waitpid(pid_, &status, 0) < 0) {
        }
        pid_ = -1;
        // A normal exit gives its exit code; death by SIGINT (2) gives 130.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // By this point the child has exited, so any blocked write fails and the feeder stops.
        if (feeder_.joinable()) feeder_.join();
        return result;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outSeen_, errSeen_;
    std::thread feeder_;
};

inline SayResult RunSay(const SayRun& run) {
    SayProcess process(run);
    return process.Finish();
}

inline SayResult RunSay(std::vector<std::string> args, std::string input = {}) {
    // Plain run: stdout and stderr go to pipes, with no extra environment.
    return RunSay(SayRun{std::move(args), std::move(input), {}, false, {}});
}

// Lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
    // "x\n" gives the single line "x", with no empty line after the final feed; "a\n\nb" gives
    // "a", "" and "b".
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace orvane::say::testing
