// Helpers that render one text side by side: the text is cut into pieces,
// each free helper takes the next piece, and an OrderedWriter puts their
// sound into the output in the text's order. A helper that crashes or hangs
// fails its piece, and so the text; it is replaced for the next one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "speech/espeak/helper_process.h"
#include "speech/espeak/ordered_writer.h"
#include "speech/espeak/text_pieces.h"
#include "speech/status.h"

namespace orvane::espeak {

// One Speak (or Phonemes) message: header, prefix, voice, then the text as
// cleaned UTF-8. False when it would be too large for the helper.
bool BuildTextMessage(MessageType type, const std::string& voice, int wordsPerMinute,
                      std::u16string_view text, std::string* message, std::uint32_t flags = 0);

// A helper's Done payload as a status: S_OK, SPERR_PURGED, SPERR_NOT_FOUND
// (the voice would not load), E_FAIL or SPERR_ENGINE_CRASHED.
HRESULT DoneStatus(const SampleChunk& payload, std::uint32_t length);

// The cores this process may run on (its CPU affinity), at least one.
std::size_t AvailableCores();

struct RenderRequest {
    std::u16string_view text;
    std::string voice;  // eSpeak NG voice identifier
    int wordsPerMinute = 175;
    std::size_t helpers = 1;  // at most this many side by side
    PieceLimits pieces;
    WriterLimits writer;
};

class HelperPool {
  public:
    using Launcher = std::function<HRESULT(std::unique_ptr<HelperProcess>*)>;

    // `launcher` starts a helper (HelperProcess::Start in the program);
    // a helper silent for `timeoutMs` counts as hung.
    HelperPool(Launcher launcher, int timeoutMs);
    ~HelperPool();
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    // Takes a helper that is already running as the first one.
    void Adopt(std::unique_ptr<HelperProcess> helper);

    // Renders the text into `output` in order. `abandoned` is asked whenever
    // the render is woken by Stop. Returns S_OK, the first failed piece's
    // status, the output's failure or SPERR_PURGED.
    HRESULT Render(const RenderRequest& request, const PieceOutput& output,
                   const std::function<bool()>& abandoned);

    // Stops a render under way at once (every helper's piece); any thread.
    void Stop();

    // Ends every helper (and the threads that serve them). Not during a render.
    void Clear();

  private:
    class Run;
    struct Slot {
        std::unique_ptr<HelperProcess> helper;  // its own thread's, once that runs
        std::thread thread;
    };

    Slot& SlotAt(std::size_t index);  // under mutex_
    std::size_t StartThreads(std::size_t wanted);
    void Serve(Slot& slot, std::size_t number);
    HRESULT EnsureHelper(Slot& slot);
    static void Replace(Slot& slot, std::unique_ptr<HelperProcess> helper);

    Launcher launcher_;
    int timeoutMs_;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::vector<std::unique_ptr<Slot>> slots_;
    OrderedWriter* activeWriter_ = nullptr;
    Run* run_ = nullptr;
    std::uint64_t runId_ = 0;
    std::size_t wanted_ = 0;
    std::size_t working_ = 0;
    std::size_t finished_ = 0;
    bool closing_ = false;
};

}  // namespace orvane::espeak
