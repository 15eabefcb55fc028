/*
 * Renders one text across a pool of helper processes, one thread and slot per helper. Render
 * starts the threads, publishes a Run and bumps runId_, so each wanted thread calls Run::Work
 * once. Each thread takes pieces in cut order, waits for that piece's turn at the OrderedWriter,
 * sends it to its helper and relays Audio until Done. Stop marks the active writer stopped and
 * signals wakeFd_ so that blocked reads return. Render waits for every wanted thread to finish,
 * since the Run and writer live on its stack.
 */
#include "speech/espeak/helper_pool.h"

#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "speech/espeak/text_cleaning.h"

namespace orvane::espeak {

namespace {

// How long StopHelper waits for Done after sending Stop before killing the helper.
constexpr int kStopGraceMs = 500;

}  // namespace

// A payload that is not exactly four bytes leaves code at -1, which matches no case; that and any
// unknown code give SPERR_ENGINE_CRASHED.
HRESULT DoneStatus(const SampleChunk& payload, std::uint32_t length) {
    std::int32_t code = -1;
    if (length == sizeof code) std::memcpy(&code, payload.data(), sizeof code);
    switch (static_cast<DoneCode>(code)) {
        case DoneCode::Finished:
            return S_OK;
        case DoneCode::Stopped:
            return SPERR_PURGED;
        case DoneCode::VoiceError:
            return SPERR_NOT_FOUND;
        case DoneCode::SynthError:
            return E_FAIL;
    }
    return SPERR_ENGINE_CRASHED;
}

// Reserves room for header and prefix, appends voice and cleaned text, then fills both once sizes
// are known. The payload excludes the header: voice "en" plus 5 text bytes gives
// sizeof(SpeakPrefix) + 7; the helper splits voice from text by voiceBytes.
bool BuildTextMessage(MessageType type, const std::string& voice, int wordsPerMinute,
                      std::u16string_view text, std::string* message, std::uint32_t flags) {
    message->assign(sizeof(MessageHeader) + sizeof(SpeakPrefix), '\0');
    message->append(voice);
    AppendCleanedUtf8(text, 0, static_cast<std::size_t>(-1), message);
    const std::size_t payload = message->size() - sizeof(MessageHeader);
    if (payload > kMaxPayload) return false;
    const MessageHeader header{static_cast<std::uint32_t>(type),
                               static_cast<std::uint32_t>(payload)};
    const SpeakPrefix prefix{wordsPerMinute, static_cast<std::uint32_t>(voice.size()), flags};
    std::memcpy(message->data(), &header, sizeof header);
    std::memcpy(message->data() + sizeof header, &prefix, sizeof prefix);
    return true;
}

void HelperPool::Replace(Slot& slot, std::unique_ptr<HelperProcess> helper) {
    slot.helper = std::move(helper);
}

HRESULT HelperPool::EnsureHelper(Slot& slot) {
    // A helper that no longer looks alive is dropped and a new one launched; a launcher failure is
    // returned as is.
    if (slot.helper && !slot.helper->LooksAlive()) Replace(slot, nullptr);
    if (slot.helper) return S_OK;
    std::unique_ptr<HelperProcess> helper;
    const HRESULT status = launcher_(&helper);
    if (Failed(status)) return status;
    Replace(slot, std::move(helper));
    return S_OK;
}

std::size_t AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the CPUs this process may run on, falling back to 1 when the query fails or reports
    // none.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<std::size_t>(count) : 1;
}

// One render: hands out pieces in order and runs a thread per helper.
class HelperPool::Run {
  public:
    Run(HelperPool& pool, const RenderRequest& request, OrderedWriter& writer)
        : pool_(pool), request_(request), writer_(writer), cutter_(request.text, request.pieces) {}

    void Work(Slot& slot) {
        SampleChunk chunk;
        std::string message;
        std::size_t index = 0;
        TextPiece piece;
        while (Take(&index, &piece)) {
            if (!writer_.WaitForTurn(index)) return;
            HRESULT status = RenderPiece(slot, index, piece, &chunk, &message);
            // A helper that died before any of the text came back (often an
            // idle one that had gone away) cost nothing yet: a fresh one gets it.
            if (status == SPERR_ENGINE_CRASHED && !heard_ && !writer_.Stopped())
                status = RenderPiece(slot, index, piece, &chunk, &message);
            writer_.Finish(index, piece, status);
            // A failed piece ends this thread's share; Finish has already handed the status to the
            // writer.
            if (Failed(status)) return;
        }
    }

  private:
    bool Take(std::size_t* index, TextPiece* piece) {
        // Under mutex_ indexes go out in cut order with no gaps; once stopped or out of pieces,
        // each thread reports next_, the number of indexes issued, as the piece count.
        std::lock_guard lock(mutex_);
        if (writer_.Stopped() || !cutter_.Next(piece)) {
            writer_.SetPieceCount(next_);
            return false;
        }
        *index = next_++;
        return true;
    }

    static HRESULT Lose(Slot& slot, HRESULT status) {
        // Killing and dropping the helper makes the next EnsureHelper launch a fresh one.
        slot.helper->Kill();
        Replace(slot, nullptr);
        return status;
    }

    HRESULT RenderPiece(Slot& slot, std::size_t index, const TextPiece& piece, SampleChunk* chunk,
                        std::string* message) {
        if (writer_.Stopped()) return SPERR_PURGED;
        HRESULT status = pool_.EnsureHelper(slot);
        if (Failed(status)) return status;
        if (!BuildTextMessage(MessageType::Speak, request_.voice, request_.wordsPerMinute,
                              request_.text.substr(piece.begin, piece.Size()), message,
                              piece.insideSentence ? kSpeakNoEndPause : 0))
            return E_INVALIDARG;
        // A helper that stopped reading is hung or dead.
        if (!slot.helper->SendRaw(message->data(), message->size()))
            return Lose(slot, SPERR_ENGINE_CRASHED);
        for (;;) {
            MessageHeader header{};
            // Blocks until a message, timeoutMs_ passing, the helper closing, or Stop signalling
            // wakeFd_.
            switch (slot.helper->Read(&header, chunk, pool_.timeoutMs_, pool_.wakeFd_)) {
                case HelperProcess::ReadResult::Woken:
                    if (writer_.Stopped()) return StopHelper(slot);
                    // A wake without a stop keeps waiting on the helper.
                    continue;
                case HelperProcess::ReadResult::Timeout:
                    return Lose(slot, SPERR_ENGINE_TIMEOUT);
                case HelperProcess::ReadResult::Closed:
                    return Lose(slot, SPERR_ENGINE_CRASHED);
                case HelperProcess::ReadResult::Message:
                    break;
            }
            switch (static_cast<MessageType>(header.type)) {
                case MessageType::Audio:
                    heard_ = true;
                    // The byte count becomes a sample count: a four-second batch of 176400 bytes
                    // is 88200 samples.
                    chunk->resize(header.length / sizeof(std::int16_t));
                    if (!writer_.Append(index, chunk)) return StopHelper(slot);
                    break;
                case MessageType::Progress:
                    if (writer_.Stopped()) return StopHelper(slot);
                    break;
                case MessageType::Done:
                    return DoneStatus(*chunk, header.length);
                default:
                    // Any other message means the stream is out of step, so the helper cannot be
                    // reused.
                    return Lose(slot, SPERR_ENGINE_CRASHED);
            }
        }
    }

    // Asks the helper to end its piece; one that does not answer at once is killed.
    HRESULT StopHelper(Slot& slot) {
        SampleChunk payload;
        // If Stop cannot even be sent, the helper is killed at once.
        if (slot.helper->Send(MessageType::Stop, nullptr, 0)) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                MessageHeader header{};
                // Audio and Progress arriving in the grace period are discarded; only Done keeps
                // the helper, which checks for Stop every 20 ms while rendering.
                if (left.count() <= 0 ||
                    slot.helper->Read(&header, &payload, static_cast<int>(left.count())) !=
                        HelperProcess::ReadResult::Message)
                    break;
                if (static_cast<MessageType>(header.type) == MessageType::Done) return SPERR_PURGED;
            }
        }
        return Lose(slot, SPERR_PURGED);
    }

    HelperPool& pool_;
    const RenderRequest& request_;
    OrderedWriter& writer_;
    // Guards cutter_ and next_, which several threads' Take calls share.
    std::mutex mutex_;
    PieceCutter cutter_;
    std::size_t next_ = 0;
    // Set by the first Audio from any helper; after that a crash is not retried, since part of the
    // text was already heard.
    std::atomic<bool> heard_{false};
};

HelperPool::HelperPool(Launcher launcher, int timeoutMs)
    : launcher_(std::move(launcher)), timeoutMs_(timeoutMs) {
    // If this fails, wakeFd_ stays negative and every Render returns E_FAIL.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

HelperPool::~HelperPool() {
    Clear();
    if (wakeFd_ >= 0) close(wakeFd_);
}

HelperPool::Slot& HelperPool::SlotAt(std::size_t index) {
    while (slots_.size() <= index) slots_.push_back(std::make_unique<Slot>());
    return *slots_[index];
}

void HelperPool::Adopt(std::unique_ptr<HelperProcess> helper) {
    std::lock_guard lock(mutex_);
    Slot& slot = SlotAt(0);
    // Slot 0 is the first slot every run uses, so an adopted helper is served first.
    std::swap(slot.helper, helper);  // a helper it held ends outside the lock
}

// Each slot's thread starts, serves and ends its helper: a helper dies with
// the thread that started it (its parent-death signal), so that thread
// lives as long as the pool.
void HelperPool::Serve(Slot& slot, std::size_t number) {
    // seen holds the last runId_ worked, so each thread works a run once; number < wanted_ leaves
    // threads beyond this run's count waiting.
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return closing_ || (runId_ != seen && number < wanted_); });
        if (closing_) break;
        seen = runId_;
        Run* run = run_;
        ++working_;
        lock.unlock();
        run->Work(slot);
        lock.lock();
        --working_;
        // Render waits on idle_ until finished_ reaches the run's thread count.
        ++finished_;
        idle_.notify_all();
    }
    lock.unlock();
    // The helper ends on the thread that started it, after the lock is released.
    Replace(slot, nullptr);
}

void HelperPool::Clear() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // closing_ wakes every thread out of Serve; it is reset afterwards so a later Render can
        // start threads again.
        closing_ = true;
        for (auto& slot : slots_)
            if (slot->thread.joinable()) threads.push_back(std::move(slot->thread));
    }
    work_.notify_all();
    for (std::thread& thread : threads) thread.join();
    // Helpers of slots no thread served are moved here and destroyed outside the lock when this
    // goes out of scope.
    std::vector<std::unique_ptr<HelperProcess>> unserved;  // adopted, never served
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_) unserved.push_back(std::move(slot->helper));
        closing_ = false;
    }
}

void HelperPool::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Under mutex_ so the writer cannot be reset by a finishing Render meanwhile.
        if (activeWriter_ != nullptr) activeWriter_->Stop(SPERR_PURGED);
    }
    const std::uint64_t one = 1;
    // The eventfd write makes helper reads blocked in RenderPiece return Woken.
    if (wakeFd_ >= 0) [[maybe_unused]]
        auto written = write(wakeFd_, &one, sizeof one);
}

std::size_t HelperPool::StartThreads(std::size_t wanted) {
    std::lock_guard lock(mutex_);
    std::size_t running = 0;
    // Stops at the first thread that cannot start and returns how many leading slots have threads:
    // asking for 4 when thread 2 fails gives 2.
    for (std::size_t i = 0; i < wanted; ++i) {
        Slot& slot = SlotAt(i);
        if (!slot.thread.joinable()) {
            try {
                slot.thread = std::thread([this, &slot, i] { Serve(slot, i); });
            } catch (const std::system_error&) {
                break;
            }
        }
        ++running;
    }
    return running;
}

HRESULT HelperPool::Render(const RenderRequest& request, const PieceOutput& output,
                           const std::function<bool()>& abandoned) {
    if (wakeFd_ < 0) return E_FAIL;
    const std::size_t helpers = StartThreads(std::max<std::size_t>(request.helpers, 1));
    if (helpers == 0) return E_OUTOFMEMORY;

    OrderedWriter writer(request.writer);
    Run run(*this, request, writer);
    {
        std::lock_guard lock(mutex_);
        activeWriter_ = &writer;
    }
    std::uint64_t stale = 0;
    // Drains a wake left by an earlier Stop; abandoned is checked after activeWriter_ is set, so a
    // stop before this point is caught here and a later one goes through Stop.
    [[maybe_unused]] auto drained = read(wakeFd_, &stale, sizeof stale);
    if (abandoned && abandoned()) writer.Stop(SPERR_PURGED);
    {
        std::lock_guard lock(mutex_);
        run_ = &run;
        wanted_ = helpers;
        finished_ = 0;
        // A new runId_ is what lets each waiting thread take this run.
        ++runId_;
    }
    work_.notify_all();

    HRESULT status = writer.Run(output);
    // Whatever ended the writer ends every helper's piece too.
    writer.Stop(Failed(status) ? status : S_OK);
    // On failure the wake also frees threads blocked reading their helpers.
    if (Failed(status)) Stop();
    std::unique_lock lock(mutex_);
    // Run and writer are on this stack, so no thread may still be using them on return.
    idle_.wait(lock, [&] { return finished_ == helpers; });
    run_ = nullptr;
    wanted_ = 0;
    activeWriter_ = nullptr;
    return status;
}

}  // namespace orvane::espeak
