#include "speech/espeak/sp_voice.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
constexpr std::size_t kTextChunkBytes = 64 * 1024;
constexpr int kStopGraceMs = 500;

HRESULT DoneStatus(const std::vector<std::int16_t>& payload, std::uint32_t length) {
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

}  // namespace

RateSetting RateToSpeed(std::int32_t rate) {
    const double wordsPerMinute = kNormalWordsPerMinute * std::pow(3.0, rate / 10.0);
    if (wordsPerMinute < kSlowestWordsPerMinute)
        return {kSlowestWordsPerMinute,
                static_cast<float>(wordsPerMinute / kSlowestWordsPerMinute)};
    return {static_cast<int>(std::lround(wordsPerMinute)), 1.0f};
}

EspeakVoice::EspeakVoice() : timeoutMs_(HelperTimeoutMs()) {}

HRESULT EspeakVoice::Create(std::shared_ptr<EspeakVoice>* voice) {
    if (voice == nullptr) return E_POINTER;
    voice->reset();
    std::unique_ptr<HelperProcess> helper;
    HRESULT status = HelperProcess::Start(&helper);
    if (Failed(status)) return status;
    std::shared_ptr<const VoiceCatalog> catalog;
    status = GetVoiceCatalog(&catalog, helper.get());
    if (Failed(status)) return status;
    std::shared_ptr<EspeakVoice> created(new (std::nothrow) EspeakVoice());
    if (!created) return E_OUTOFMEMORY;
    status = created->Start(std::move(helper));
    if (Failed(status)) return status;
    *voice = std::move(created);
    return S_OK;
}

HRESULT EspeakVoice::Start(std::unique_ptr<HelperProcess> helper) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return E_FAIL;
    ReplaceHelper(std::move(helper));
    try {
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
        if (shuttingDown_) return;
        shuttingDown_ = true;
        queue_.clear();
        sink = currentSink_;
    }
    workAvailable_.notify_all();
    Wake();
    if (sink) sink->Purge();
    if (worker_.joinable()) worker_.join();
    helper_.reset();
    helperPid_ = -1;
    if (wakeFd_ >= 0) close(wakeFd_);
    wakeFd_ = -1;
    allDone_.notify_all();
}

pid_t EspeakVoice::HelperPid() const { return helperPid_; }

void EspeakVoice::Wake() {
    std::uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
        auto written = write(wakeFd_, &one, sizeof one);
}

void EspeakVoice::DrainWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto got = read(wakeFd_, &count, sizeof count);
}

// ---- calls from the program ----

HRESULT EspeakVoice::Speak(const char16_t* text, std::uint32_t flags, std::uint32_t* streamNumber) {
    if (streamNumber != nullptr) *streamNumber = 0;
    const bool purge = (flags & SPF_PURGEBEFORESPEAK) != 0;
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
        if (queue_.empty() && !busy_) {  // a fresh batch
            pendingStatus_ = S_OK;
            charsQueued_ = charsRendered_ = 0;
        }
        charsQueued_ += job.text.size();
        job.generation = purgeGeneration_;
        queue_.push_back(std::move(job));
        if (streamNumber != nullptr) *streamNumber = nextStreamNumber_;
        ++nextStreamNumber_;
    }
    workAvailable_.notify_one();
    if ((flags & SPF_ASYNC) == 0) return WaitUntilDone(INFINITE_WAIT);
    return S_OK;
}

void EspeakVoice::Purge() {
    std::shared_ptr<IPcmSink> sink;
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
        ++purgeGeneration_;
        pendingStatus_ = S_OK;
        charsQueued_ = charsRendered_ = 0;
        sink = currentSink_;
    }
    Wake();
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
    std::unique_lock lock(mutex_);
    auto done = [this] { return queue_.empty() && !busy_; };
    if (timeoutMs == INFINITE_WAIT) {
        allDone_.wait(lock, done);
    } else if (!allDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) {
        return S_FALSE;
    }
    return std::exchange(pendingStatus_, S_OK);
}

HRESULT EspeakVoice::GetStatus(SPVOICESTATUS* status) {
    if (status == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *status = SPVOICESTATUS{};
    status->dwRunningState = queue_.empty() && !busy_ ? SPRS_DONE : SPRS_IS_SPEAKING;
    status->ullCharsQueued = charsQueued_;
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
                currentSink_ = job.sink;
            }
            status = RunJob(job);
            abandoned = Abandoned(job);
            std::lock_guard lock(mutex_);
            currentSink_.reset();
            jobPosition_ = 0;
            if (!abandoned) charsRendered_ += job.text.size();
        }  // the job's text and output are let go before anyone is told
        std::lock_guard lock(mutex_);
        busy_ = false;
        if (!abandoned && Failed(status) && Succeeded(pendingStatus_)) pendingStatus_ = status;
        allDone_.notify_all();
    }
}

bool EspeakVoice::Abandoned(const Job& job) const {
    if (job.generation != purgeGeneration_.load()) return true;
    std::lock_guard lock(mutex_);
    return shuttingDown_;
}

void EspeakVoice::ReplaceHelper(std::unique_ptr<HelperProcess> helper) {
    helper_ = std::move(helper);
    helperPid_ = helper_ ? helper_->Pid() : -1;
}

HRESULT EspeakVoice::EnsureHelper() {
    if (helper_ && !helper_->LooksAlive()) ReplaceHelper(nullptr);
    if (helper_) return S_OK;
    std::unique_ptr<HelperProcess> helper;
    HRESULT status = HelperProcess::Start(&helper);
    if (Failed(status)) return status;
    ReplaceHelper(std::move(helper));
    return S_OK;
}

HRESULT EspeakVoice::RunJob(const Job& job) {
    if (Abandoned(job)) return SPERR_PURGED;
    HRESULT status = job.sink->BeginText();
    if (Failed(status)) return status;
    if (!job.text.empty()) {
        const RateSetting speed = RateToSpeed(job.rate);
        status = stretcher_.SetSpeed(speed.stretch);
        if (Succeeded(status)) status = EnsureHelper();
        if (Succeeded(status)) status = SendText(job, speed);
        if (Succeeded(status)) status = ReceiveAudio(job);
        if (Succeeded(status)) {
            status = stretcher_.Finish([&](const std::int16_t* samples, std::size_t count) {
                stretched_.assign(samples, samples + count);
                ApplyVolume(stretched_.data(), count, job.volume);
                return job.sink->WriteNative(stretched_.data(), count);
            });
        }
    }
    HRESULT ended = job.sink->EndText();
    if (Abandoned(job)) return SPERR_PURGED;
    if (Succeeded(status)) status = ended;
    HRESULT written = job.sink->WriteStatus();
    if (Succeeded(status) && Failed(written)) status = written;
    return status;
}

HRESULT EspeakVoice::SendText(const Job& job, const RateSetting& speed) {
    const std::size_t textBytes = CleanedUtf8Length(job.text);
    const std::uint64_t total = sizeof(SpeakPrefix) + job.voice.size() + textBytes;
    if (total > kMaxPayload) return E_INVALIDARG;
    MessageHeader header{static_cast<std::uint32_t>(MessageType::Speak),
                         static_cast<std::uint32_t>(total)};
    SpeakPrefix prefix{speed.wordsPerMinute, static_cast<std::uint32_t>(job.voice.size())};
    bool sent = helper_->SendRaw(&header, sizeof header) &&
                helper_->SendRaw(&prefix, sizeof prefix) &&
                helper_->SendRaw(job.voice.data(), job.voice.size());
    std::string chunk;
    chunk.reserve(kTextChunkBytes + 4);
    for (std::size_t position = 0; sent && position < job.text.size();) {
        chunk.clear();
        position = AppendCleanedUtf8(job.text, position, kTextChunkBytes, &chunk);
        sent = helper_->SendRaw(chunk.data(), chunk.size());
        if (sent && Abandoned(job)) {
            // Half a message cannot be taken back; this helper is done.
            helper_->Kill();
            ReplaceHelper(nullptr);
            return SPERR_PURGED;
        }
    }
    if (sent) return S_OK;
    // A helper that stopped reading is hung or dead; a fresh one serves the next text.
    helper_->Kill();
    ReplaceHelper(nullptr);
    return SPERR_ENGINE_CRASHED;
}

HRESULT EspeakVoice::Deliver(const Job& job, std::int16_t* samples, std::size_t count) {
    if (stretcher_.Speed() >= 1.0f) {
        ApplyVolume(samples, count, job.volume);
        return job.sink->WriteNative(samples, count);
    }
    return stretcher_.Write(samples, count, [&](const std::int16_t* out, std::size_t n) {
        stretched_.assign(out, out + n);
        ApplyVolume(stretched_.data(), n, job.volume);
        return job.sink->WriteNative(stretched_.data(), n);
    });
}

HRESULT EspeakVoice::ReceiveAudio(const Job& job) {
    for (;;) {
        MessageHeader header{};
        switch (helper_->Read(&header, &payload_, timeoutMs_, wakeFd_)) {
            case HelperProcess::ReadResult::Woken:
                DrainWake();
                if (Abandoned(job)) return StopHelper();
                continue;
            case HelperProcess::ReadResult::Timeout:
                helper_->Kill();
                ReplaceHelper(nullptr);
                return SPERR_ENGINE_TIMEOUT;
            case HelperProcess::ReadResult::Closed:
                ReplaceHelper(nullptr);
                return SPERR_ENGINE_CRASHED;
            case HelperProcess::ReadResult::Message:
                break;
        }
        switch (static_cast<MessageType>(header.type)) {
            case MessageType::Audio: {
                HRESULT status =
                    Deliver(job, payload_.data(), header.length / sizeof(std::int16_t));
                if (Abandoned(job)) return StopHelper();
                if (Failed(status)) {
                    StopHelper();
                    return status;
                }
                break;
            }
            case MessageType::Progress:
                if (Abandoned(job)) return StopHelper();
                NotePosition(job, header.length);
                break;
            case MessageType::Done:
                return DoneStatus(payload_, header.length);
            default:
                helper_->Kill();
                ReplaceHelper(nullptr);
                return SPERR_ENGINE_CRASHED;
        }
    }
}

// The helper counts characters, the text UTF-16 units; they differ only for
// characters beyond the BMP, which is close enough for a share of the text.
void EspeakVoice::NotePosition(const Job& job, std::uint32_t length) {
    std::uint32_t position = 0;
    if (length != sizeof position) return;
    std::memcpy(&position, payload_.data(), sizeof position);
    jobPosition_ = std::min<std::uint64_t>(position, job.text.size());
}

HRESULT EspeakVoice::StopHelper() {
    if (helper_->Send(MessageType::Stop, nullptr, 0)) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            MessageHeader header{};
            if (left.count() <= 0 ||
                helper_->Read(&header, &payload_, static_cast<int>(left.count())) !=
                    HelperProcess::ReadResult::Message)
                break;
            if (static_cast<MessageType>(header.type) == MessageType::Done) return SPERR_PURGED;
        }
    }
    helper_->Kill();
    ReplaceHelper(nullptr);
    return SPERR_PURGED;
}

}  // namespace orvane::espeak
