// Records the private PulseAudio null sink's monitor (started by
// tests/tools/with-pulse.sh) into a WAV file, from a C++ test:
//
//   if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
//   PulseRecorder recorder(path);          // parecord starts, 48 kHz stereo
//   ASSERT_TRUE(recorder.WaitUntilRecording());
//   ... play ...
//   recorder.Stop();                        // ends parecord by its PID
//
// The recording is a WAV file libsndfile can read.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/signal_process.h"

extern char** environ;

namespace orvane::testing {

class PulseRecorder {
  public:
    static constexpr const char* kSkipReason =
        "needs the private sound server: run under tests/tools/with-pulse.sh";

    static bool Available() { return std::getenv("ORVANE_TEST_PULSE") != nullptr; }

    explicit PulseRecorder(std::string path) : path_(std::move(path)) {
        const char* monitor = std::getenv("ORVANE_TEST_MONITOR");
        const std::string device =
            std::string("--device=") + (monitor != nullptr ? monitor : "orvane_test.monitor");
        std::vector<std::string> args = {"parecord",          device,         "--file-format=wav",
                                         "--format=s16le",    "--rate=48000", "--channels=2",
                                         "--latency-msec=10", path_};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "parecord", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }

    ~PulseRecorder() { Stop(); }
    PulseRecorder(const PulseRecorder&) = delete;
    PulseRecorder& operator=(const PulseRecorder&) = delete;

    // True once parecord has written past the WAV header, i.e. sound flows.
    bool WaitUntilRecording(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            struct stat info {};
            if (stat(path_.c_str(), &info) == 0 && info.st_size > 4096) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Ends parecord (SIGINT lets it finish the WAV header) and waits for it.
    void Stop() {
        if (pid_ <= 0) return;
        SignalProcess(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    pid_t pid_ = -1;
};

}  // namespace orvane::testing
