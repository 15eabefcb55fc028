/*
 * Implements EspeakVoice. Program calls put Jobs on a mutex-guarded queue; a single worker pops
 * them, renders each through the helper pool, and writes the samples, after stretching and volume,
 * into the job's sink. Purge and Shutdown bump purgeGeneration_ or set shuttingDown_, which the
 * worker sees through Abandoned, then stop the pool and purge the running sink so blocked work
 * returns. The worker records a result per output in verdicts_, and WaitUntilDone takes it.
 * GetStatus reports progress as charsRendered_ for finished jobs plus jobPosition_, which moves as
 * each piece is written.
 */
#include "speech/espeak/sp_voice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "speech/espeak/default_output.h"
#include "speech/espeak/text_cleaning.h"
#include "speech/espeak/tokens.h"
#include "speech/espeak/voice_catalog.h"
#include "speech/task_allocator.h"

namespace orvane::espeak {

namespace {

constexpr int kNormalWordsPerMinute = 175;
constexpr int kSlowestWordsPerMinute = 80;

}  // namespace

// Worked values: rate 0 gives 175 wpm and stretch 1. Rate 10 gives 525 wpm. Rate -5 gives 175/√3 ≈
// 101 wpm. Rate -10 gives about 58.3, below 80, so it becomes {80, ≈0.73}.
RateSetting RateToSpeed(std::int32_t rate) {
    const double wordsPerMinute = kNormalWordsPerMinute * std::pow(3.0, rate / 10.0);
    if (wordsPerMinute < kSlowestWordsPerMinute)
        return {kSlowestWordsPerMinute,
                static_cast<float>(wordsPerMinute / kSlowestWordsPerMinute)};
    return {static_cast<int>(std::lround(wordsPerMinute)), 1.0f};
}

namespace {

// The helper that listed the voices (or was started beside the cached list)
// renders first: one start-up fewer. Taken when the first text needs it, so
// opening the window waits for no helper.
HRESULT TakeOrStartHelper(std::unique_ptr<HelperProcess>* helper) {
    // The listing helper is taken at most once. One that is gone or dead is dropped, and a fresh
    // helper is started instead.
    std::unique_ptr<HelperProcess> kept = TakeListingHelper();
    if (kept != nullptr && kept->LooksAlive()) {
        *helper = std::move(kept);
        return S_OK;
    }
    return HelperProcess::Start(helper);
}

}  // namespace

// The pool gets its helper factory and timeout here, but starts nothing until a text is rendered.
EspeakVoice::EspeakVoice() : pool_(TakeOrStartHelper, HelperTimeoutMs()) {}

HRESULT EspeakVoice::Create(std::shared_ptr<EspeakVoice>* voice) {
    if (voice == nullptr) return E_POINTER;
    // The output is cleared first, so it stays empty on every failure path.
    voice->reset();
    std::shared_ptr<const VoiceCatalog> catalog;
    // The catalog is fetched only for its status: no voice is made while the voice list cannot be
    // had.
    HRESULT status = GetVoiceCatalog(&catalog);
    if (Failed(status)) return status;
    // Plain new is needed because the constructor is private, which std::make_shared cannot call.
    std::shared_ptr<EspeakVoice> created(new (std::nothrow) EspeakVoice());
    if (!created) return E_OUTOFMEMORY;
    status = created->Start();
    if (Failed(status)) return status;
    *voice = std::move(created);
    return S_OK;
}

HRESULT EspeakVoice::Start() {
    try {
        // The worker captures `this`. Shutdown, which the destructor runs, joins the worker before
        // any member is destroyed.
        worker_ = std::thread([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        return E_FAIL;
    }
    return S_OK;
}

EspeakVoice::~EspeakVoice() { Shutdown(); }

void EspeakVoice::Shutdown() {
    std::shared_ptr<IPcmSink> sink;
    {
        std::lock_guard lock(mutex_);
        // A second call, for example from the destructor after the shutdown hook, returns at once.
        if (shuttingDown_) return;
        shuttingDown_ = true;
        queue_.clear();
        sink = currentSink_;
    }
    // The pool is stopped and the sink purged before the join, so a worker blocked in rendering or
    // writing can return. The pool is cleared only once the worker can no longer use it.
    workAvailable_.notify_all();
    pool_.Stop();
    if (sink) sink->Purge();
    if (worker_.joinable()) worker_.join();
    pool_.Clear();
    allDone_.notify_all();
}

// ---- calls from the program ----

HRESULT EspeakVoice::Speak(const char16_t* text, std::uint32_t flags, std::uint32_t* streamNumber) {
    if (streamNumber != nullptr) *streamNumber = 0;
    const bool purge = (flags & SPF_PURGEBEFORESPEAK) != 0;
    // A null text is allowed only with purge, which then just empties the queue.
    if (text == nullptr && !purge) return E_INVALIDARG;
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_) return SPERR_UNINITIALIZED;
    }
    if (purge) Purge();
    if (text == nullptr) return S_OK;

    Job job;
    HRESULT status = ResolveSink(&job.sink);
    if (Failed(status)) return status;
    status = ResolveVoice(&job.voice);
    if (Failed(status)) return status;
    // Only Mandarin voices look at the readings file, so other voices never touch it.
    if (IsMandarinVoice(job.voice)) CheckUserReadings();
    try {
        job.text.assign(text);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_) return SPERR_UNINITIALIZED;
        job.rate = rate_;
        job.volume = volume_;
        // A new verdict batch starts for this sink only when nothing for it is queued or running.
        // Results of texts already waiting on the same output are kept.
        if (!OutputPending(job.sink)) verdicts_.StartBatch(job.sink);
        // The counters restart only when the engine is idle, so GetStatus covers every text queued
        // since then.
        if (queue_.empty() && !busy_) charsQueued_ = charsRendered_ = 0;  // a fresh batch
        charsQueued_ += job.text.size();
        // The job carries the generation current at queueing; any later Purge makes it abandoned.
        job.generation = purgeGeneration_;
        queue_.push_back(std::move(job));
        // Stream numbers start at 1 and count every text queued, whether or not the caller asked
        // for one.
        if (streamNumber != nullptr) *streamNumber = nextStreamNumber_;
        ++nextStreamNumber_;
    }
    workAvailable_.notify_one();
    // A synchronous Speak waits for everything queued, not only this text.
    if ((flags & SPF_ASYNC) == 0) return WaitUntilDone(INFINITE_WAIT);
    return S_OK;
}

void EspeakVoice::CheckUserReadings() {
    std::lock_guard lock(readingsMutex_);
    const std::string path = mandarin::DefaultUserReadingsPath();
    // The readings object is rebuilt only when the default path changes. A different file
    // therefore gets its own problems reported through the stderr callback.
    if (!userReadings_ || userReadings_->Path() != path) {
        userReadings_.emplace(path, [](const std::string& line) {
            std::fprintf(stderr, "orvane: %s\n", line.c_str());
        });
    }
    // Called for the checking and reporting it does; the result is not used here.
    userReadings_->Current();
}

void EspeakVoice::Purge() {
    std::shared_ptr<IPcmSink> sink;
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        // The dropped jobs leave the queue under the lock but are destroyed when this method
        // returns, outside it.
        dropped.swap(queue_);
        // The running job sees the new generation through Abandoned, and its verdict and character
        // count are discarded.
        ++purgeGeneration_;
        verdicts_.Clear();
        charsQueued_ = charsRendered_ = 0;
        sink = currentSink_;
    }
    // Stopping the pool and purging the sink happen outside mutex_, so the worker can keep taking
    // the lock while it unwinds.
    pool_.Stop();
    if (sink) sink->Purge();
}

HRESULT EspeakVoice::Resume() { return S_OK; }

HRESULT EspeakVoice::SetOutput(std::shared_ptr<ISpStreamFormat> output,
                               bool /*allowFormatChanges*/) {
    // Every output converts from the native format itself, so format changes
    // never need the engine's consent.
    if (output && !std::dynamic_pointer_cast<IPcmSink>(output)) return E_INVALIDARG;
    if (auto stream = std::dynamic_pointer_cast<ISpStream>(output)) {
        // A file stream that was never bound has nowhere to write.
        GUID formatId = GUID_NULL;
        WAVEFORMATEX* waveFormat = nullptr;
        HRESULT status = stream->GetFormat(&formatId, &waveFormat);
        CoTaskMemFree(waveFormat);
        if (Failed(status)) return status;
    }
    std::lock_guard lock(mutex_);
    output_ = std::move(output);
    return S_OK;
}

HRESULT EspeakVoice::GetOutputStream(std::shared_ptr<ISpStreamFormat>* stream) {
    if (stream == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (output_) {
        *stream = output_;
        return S_OK;
    }
    // The default output is made once, on first need, and reused by every later call.
    if (!defaultOutput_) {
        defaultOutput_ = std::make_shared<DefaultAudioOutput>();
    }
    *stream = defaultOutput_;
    return S_OK;
}

HRESULT EspeakVoice::ResolveSink(std::shared_ptr<IPcmSink>* sink) {
    std::shared_ptr<ISpStreamFormat> output;
    HRESULT status = GetOutputStream(&output);
    if (Failed(status)) return status;
    *sink = std::dynamic_pointer_cast<IPcmSink>(output);
    if (!*sink) return E_INVALIDARG;
    // Prepare runs on every Speak against the output current at that moment.
    return (*sink)->Prepare();
}

HRESULT EspeakVoice::GetVoice(std::shared_ptr<ISpObjectToken>* token) {
    if (token == nullptr) return E_POINTER;
    {
        std::lock_guard lock(mutex_);
        if (voiceToken_) {
            *token = voiceToken_;
            return S_OK;
        }
    }
    std::shared_ptr<ISpObjectToken> created;
    // The token is made outside mutex_. If another thread set a voice in the meantime, that voice
    // wins and this token is discarded.
    HRESULT status = CreateDefaultVoiceToken(&created);
    if (Failed(status)) return status;
    std::string identifier;
    status = VoiceIdentifierOf(created.get(), &identifier);
    if (Failed(status)) return status;
    std::lock_guard lock(mutex_);
    if (!voiceToken_) {
        voiceToken_ = std::move(created);
        voiceIdentifier_ = identifier;
    }
    *token = voiceToken_;
    return S_OK;
}

HRESULT EspeakVoice::SetVoice(std::shared_ptr<ISpObjectToken> token) {
    std::string identifier;
    if (token) {
        HRESULT status = VoiceIdentifierOf(token.get(), &identifier);
        if (Failed(status)) return status;
    }
    std::lock_guard lock(mutex_);
    voiceToken_ = std::move(token);
    voiceIdentifier_ = std::move(identifier);
    return S_OK;
}

HRESULT EspeakVoice::ResolveVoice(std::string* identifier) {
    {
        std::lock_guard lock(mutex_);
        if (!voiceIdentifier_.empty()) {
            *identifier = voiceIdentifier_;
            return S_OK;
        }
    }
    std::shared_ptr<ISpObjectToken> token;
    HRESULT status = GetVoice(&token);
    if (Failed(status)) return status;
    std::lock_guard lock(mutex_);
    *identifier = voiceIdentifier_;
    // An identifier still empty after GetVoice yields SPERR_NOT_FOUND rather than an empty voice
    // name.
    return identifier->empty() ? SPERR_NOT_FOUND : S_OK;
}

HRESULT EspeakVoice::SetInterest(std::uint64_t, std::uint64_t) { return S_OK; }

HRESULT EspeakVoice::GetRate(std::int32_t* rate) {
    if (rate == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *rate = rate_;
    return S_OK;
}

HRESULT EspeakVoice::SetRate(std::int32_t rate) {
    if (rate < SPMIN_RATE || rate > SPMAX_RATE) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    rate_ = rate;
    return S_OK;
}

HRESULT EspeakVoice::GetVolume(std::uint16_t* volume) {
    if (volume == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *volume = volume_;
    return S_OK;
}

HRESULT EspeakVoice::SetVolume(std::uint16_t volume) {
    if (volume > SPMAX_VOLUME) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    volume_ = volume;
    return S_OK;
}

HRESULT EspeakVoice::WaitUntilDone(std::uint32_t timeoutMs) {
    // The verdict is about the output being waited for, whatever else was queued.
    std::shared_ptr<ISpStreamFormat> output;
    // The status is ignored. On failure `output` stays null, and the verdict is taken for a null
    // sink.
    GetOutputStream(&output);
    const auto sink = std::dynamic_pointer_cast<IPcmSink>(output);
    std::unique_lock lock(mutex_);
    auto done = [this] { return queue_.empty() && !busy_; };
    if (timeoutMs == INFINITE_WAIT) {
        allDone_.wait(lock, done);
    } else if (!allDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) {
        // A timeout leaves the verdict in place for a later wait.
        return S_FALSE;
    }
    return verdicts_.Take(sink);
}

bool EspeakVoice::OutputPending(const std::shared_ptr<IPcmSink>& sink) const {
    // runningOutput_ is weak, so an output released by its owner is not seen as pending.
    if (busy_ && SameOutput(runningOutput_, sink)) return true;
    for (const Job& job : queue_) {
        if (job.sink == sink) return true;
    }
    return false;
}

HRESULT EspeakVoice::GetStatus(SPVOICESTATUS* status) {
    if (status == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *status = SPVOICESTATUS{};
    status->dwRunningState = queue_.empty() && !busy_ ? SPRS_DONE : SPRS_IS_SPEAKING;
    status->ullCharsQueued = charsQueued_;
    // The min keeps rendered from exceeding queued. For example, queued 100, rendered 60 and
    // position 50 report 100.
    status->ullCharsRendered = std::min(charsQueued_, charsRendered_ + jobPosition_.load());
    return S_OK;
}

// ---- the worker ----

void EspeakVoice::WorkerLoop() {
    for (;;) {
        HRESULT status = S_OK;
        bool abandoned = false;
        {
            Job job;
            {
                std::unique_lock lock(mutex_);
                workAvailable_.wait(lock, [this] { return shuttingDown_ || !queue_.empty(); });
                if (shuttingDown_) return;
                job = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
                // currentSink_ lets Purge and Shutdown reach the running sink; runningOutput_
                // names the output the verdict is recorded for.
                currentSink_ = job.sink;
                runningOutput_ = job.sink;
            }
            status = RunJob(job);
            // Abandonment is judged after RunJob, because a purge may arrive while the job runs.
            abandoned = Abandoned(job);
            std::lock_guard lock(mutex_);
            currentSink_.reset();
            jobPosition_ = 0;
            // Abandoned jobs add nothing, since Purge has already zeroed the counters.
            if (!abandoned) charsRendered_ += job.text.size();
        }  // the job's text and output are let go before anyone is told
        std::lock_guard lock(mutex_);
        busy_ = false;
        // A purged or shut-down job leaves no verdict behind.
        if (!abandoned) verdicts_.Record(runningOutput_, status);
        runningOutput_.reset();
        allDone_.notify_all();
    }
}

bool EspeakVoice::Abandoned(const Job& job) const {
    // The atomic generation is checked first without the lock; shuttingDown_ needs mutex_.
    if (job.generation != purgeGeneration_.load()) return true;
    std::lock_guard lock(mutex_);
    return shuttingDown_;
}

HRESULT EspeakVoice::RunJob(const Job& job) {
    // A job purged while it waited in the queue never touches its sink.
    if (Abandoned(job)) return SPERR_PURGED;
    HRESULT status = job.sink->BeginText();
    if (Failed(status)) return status;
    // An empty text still goes through BeginText, EndText and WriteStatus.
    if (!job.text.empty()) {
        const RateSetting speed = RateToSpeed(job.rate);
        status = stretcher_.SetSpeed(speed.stretch);
        if (Succeeded(status)) status = RenderText(job, speed);
        if (Succeeded(status)) {
            // Finish flushes the samples the stretcher still holds after the last piece.
            status = stretcher_.Finish([&](const std::int16_t* samples, std::size_t count) {
                stretched_.assign(samples, samples + count);
                ApplyVolume(stretched_.data(), count, job.volume);
                return job.sink->WriteNative(stretched_.data(), count);
            });
        }
    }
    // EndText runs whenever BeginText succeeded, even after a failed render.
    HRESULT ended = job.sink->EndText();
    // A purge reports SPERR_PURGED even when the render itself succeeded.
    if (Abandoned(job)) return SPERR_PURGED;
    if (Succeeded(status)) status = ended;
    HRESULT written = job.sink->WriteStatus();
    // The first failure wins: render, then EndText, then WriteStatus.
    if (Succeeded(status) && Failed(written)) status = written;
    return status;
}

HRESULT EspeakVoice::RenderText(const Job& job, const RateSetting& speed) {
    RenderRequest request;
    request.text = job.text;
    request.voice = job.voice;
    request.wordsPerMinute = speed.wordsPerMinute;
    // A file takes one helper per core; the sound device gets its sound in
    // order from one, as soon as the first piece starts.
    request.helpers = std::dynamic_pointer_cast<ISpStream>(job.sink) ? AvailableCores() : 1;
    // One piece under way per helper (the pieces ahead of the one being
    // written are what the window holds for a long text), and at least one
    // ahead, so a lone helper renders the next piece while the sound device
    // still plays the last one.
    request.writer.piecesInFlight = std::max<std::size_t>(request.helpers, 2);
    // Progress is the text up to the end of the last piece written.
    const PieceOutput output{
        [&](std::int16_t* samples, std::size_t count) { return Deliver(job, samples, count); },
        [this](const TextPiece& piece) {
            // Progress is measured in positions of the job's text, which is what GetStatus adds to
            // charsRendered_.
            jobPosition_ = piece.end;
            return S_OK;
        }};
    return pool_.Render(request, output, [&] { return Abandoned(job); });
}

HRESULT EspeakVoice::Deliver(const Job& job, std::int16_t* samples, std::size_t count) {
    // At speed 1 or more, nothing is stretched, and the volume is applied in place to the pool's
    // buffer.
    if (stretcher_.Speed() >= 1.0f) {
        ApplyVolume(samples, count, job.volume);
        return job.sink->WriteNative(samples, count);
    }
    // The stretcher hands out const samples, so they are copied into stretched_ before the volume
    // changes them.
    return stretcher_.Write(samples, count, [&](const std::int16_t* out, std::size_t n) {
        stretched_.assign(out, out + n);
        ApplyVolume(stretched_.data(), n, job.volume);
        return job.sink->WriteNative(stretched_.data(), n);
    });
}

}  // namespace orvane::espeak
