// The voice engine of the window's process. Speak queues texts; one worker
// thread takes them in order, has eSpeak NG helpers render each one piece by
// piece (a save on one helper per core, a preview on one), and streams the
// samples in order through the slow-down and volume stages into the output
// the text was queued for. A helper is replaced whenever it dies or hangs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "speech/espeak/helper_pool.h"
#include "speech/espeak/helper_process.h"
#include "speech/espeak/output_verdicts.h"
#include "speech/mandarin/user_readings_file.h"
#include "speech/output/audio_stages.h"
#include "speech/output/pcm_sink.h"
#include "speech/speech_engine.h"

namespace orvane::espeak {

// eSpeak NG's speed for a rate: 175 words per minute at 0, times the tenth
// root of 3 per step. Below eSpeak NG's 80 it renders at 80 and `stretch`
// (< 1) slows the samples down.
struct RateSetting {
    int wordsPerMinute;
    float stretch;
};
RateSetting RateToSpeed(std::int32_t rate);

class EspeakVoice final : public ISpVoice {
  public:
    // Starts the worker and a first helper; fails with the helper's status
    // (SPERR_ENGINE_DATA_MISSING, SPERR_HELPER_NOT_FOUND, ...).
    static HRESULT Create(std::shared_ptr<EspeakVoice>* voice);
    ~EspeakVoice() override;

    HRESULT Speak(const char16_t* text, std::uint32_t flags, std::uint32_t* streamNumber) override;
    HRESULT Resume() override;
    HRESULT SetOutput(std::shared_ptr<ISpStreamFormat> output, bool allowFormatChanges) override;
    HRESULT GetOutputStream(std::shared_ptr<ISpStreamFormat>* stream) override;
    HRESULT GetVoice(std::shared_ptr<ISpObjectToken>* token) override;
    HRESULT SetVoice(std::shared_ptr<ISpObjectToken> token) override;
    HRESULT SetInterest(std::uint64_t eventInterest, std::uint64_t queuedInterest) override;
    HRESULT GetRate(std::int32_t* rate) override;
    HRESULT SetRate(std::int32_t rate) override;
    HRESULT GetVolume(std::uint16_t* volume) override;
    HRESULT SetVolume(std::uint16_t volume) override;
    HRESULT WaitUntilDone(std::uint32_t timeoutMs) override;
    HRESULT GetStatus(SPVOICESTATUS* status) override;

    // Stops the worker and the helper; the engine refuses texts afterwards.
    void Shutdown();

  private:
    struct Job {
        std::u16string text;
        std::shared_ptr<IPcmSink> sink;
        std::string voice;
        std::int32_t rate = 0;
        std::uint16_t volume = 100;
        std::uint64_t generation = 0;
    };

    EspeakVoice();
    HRESULT Start();
    void Purge();
    HRESULT ResolveSink(std::shared_ptr<IPcmSink>* sink);
    HRESULT ResolveVoice(std::string* identifier);
    bool OutputPending(const std::shared_ptr<IPcmSink>& sink) const;  // under mutex_
    void CheckUserReadings();

    // Worker side.
    void WorkerLoop();
    HRESULT RunJob(const Job& job);
    HRESULT RenderText(const Job& job, const RateSetting& speed);
    HRESULT Deliver(const Job& job, std::int16_t* samples, std::size_t count);
    bool Abandoned(const Job& job) const;

    // The Mandarin readings file, looked at as each Mandarin text starts so
    // that its problems are told here, once; the helper applies it.
    std::mutex readingsMutex_;
    std::optional<mandarin::UserReadingsFile> userReadings_;

    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable allDone_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool shuttingDown_ = false;
    OutputVerdicts verdicts_;
    std::weak_ptr<IPcmSink> runningOutput_;
    std::atomic<std::uint64_t> purgeGeneration_{0};
    std::uint32_t nextStreamNumber_ = 1;
    std::shared_ptr<IPcmSink> currentSink_;
    // Progress of the texts queued since the engine was last idle or purged.
    std::uint64_t charsQueued_ = 0;
    std::uint64_t charsRendered_ = 0;
    std::atomic<std::uint64_t> jobPosition_{0};

    std::shared_ptr<ISpStreamFormat> output_;
    std::shared_ptr<ISpStreamFormat> defaultOutput_;
    std::shared_ptr<ISpObjectToken> voiceToken_;
    std::string voiceIdentifier_;
    std::int32_t rate_ = 0;
    std::uint16_t volume_ = 100;

    std::thread worker_;

    // Used by the worker thread (Stop from any thread).
    HelperPool pool_;
    SpeedStretcher stretcher_;
    std::vector<std::int16_t> stretched_;
};

}  // namespace orvane::espeak
