#include "speech/output/audio_device.h"

#include <dlfcn.h>
#include <pcaudiolib/audio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "speech/output/alsa_messages.h"

namespace orvane {

namespace {

constexpr char kApplicationName[] = "Orvane";
constexpr char kStreamDescription[] = "Speech";

// Sound handed to pcaudiolib per call: short, so the player notices a purge quickly.
constexpr std::uint32_t kSliceMs = 10;
// Sound the worker may queue ahead of the player.
constexpr std::uint32_t kQueueMs = 200;

audio_object_format SampleFormatOf(const PcmFormat& format) {
    return format.bitsPerSample == 8 ? AUDIO_OBJECT_FORMAT_U8 : AUDIO_OBJECT_FORMAT_S16LE;
}

std::size_t BytesFor(const PcmFormat& format, std::uint32_t ms) {
    const std::size_t frames = std::max<std::size_t>(1, format.sampleRate * ms / 1000);
    return frames * format.BlockAlign();
}

struct AudioObjectDeleter {
    void operator()(audio_object* object) const {
        audio_object_close(object);
        audio_object_destroy(object);
    }
};
using AudioObjectPtr = std::unique_ptr<audio_object, AudioObjectDeleter>;

// pcaudiolib hides which backend it picked; its error texts tell. Only the
// PulseAudio backend (pa_simple, locked internally) may be flushed from a
// second thread while the player waits in a drain.
bool IsPulseBackend(audio_object* object) {
    using StrError = const char* (*)(int);
    auto* paStrError = reinterpret_cast<StrError>(dlsym(RTLD_DEFAULT, "pa_strerror"));
    if (paStrError == nullptr) return false;
    constexpr int kAccessDenied = 1;  // PA_ERR_ACCESS; errno 1 reads differently
    const char* ours = audio_object_strerror(object, kAccessDenied);
    const char* pulse = paStrError(kAccessDenied);
    return ours != nullptr && pulse != nullptr && std::strcmp(ours, pulse) == 0;
}

AudioObjectPtr CreateAudioObject(const std::string* deviceName) {
    QuietAlsaMessages();
    return AudioObjectPtr(create_audio_device_object(deviceName ? deviceName->c_str() : nullptr,
                                                     kApplicationName, kStreamDescription));
}

}  // namespace

// Owns the pcaudiolib object; every pcaudiolib call runs on its thread, but
// for flushing a draining PulseAudio stream. Its thread keeps it alive: a
// player whose server stopped answering is given up at once (every wait on it
// is bounded) and frees itself whenever the server lets its thread go.
class AudioDevice::Player : public std::enable_shared_from_this<Player> {
  public:
    static std::shared_ptr<Player> Start(const std::string* deviceName) {
        auto player = std::make_shared<Player>(deviceName);
        std::thread([player] { player->Run(); }).detach();
        return player;
    }

    explicit Player(const std::string* deviceName)
        : deviceName_(deviceName ? *deviceName : std::string()),
          hasDeviceName_(deviceName != nullptr) {}

    // Stops the thread; waits (bounded) for it to close the device, unless
    // the server is known to hang.
    void Stop() {
        std::unique_lock lock(mutex_);
        shutdown_ = true;
        stopping_ = true;
        ++generation_;
        queue_.clear();
        queuedBytes_ = 0;
        NotifyAll();
        if (!stuck_) done_.wait_for(lock, kServerWait, [this] { return exited_; });
    }

    // True once a wait on the server ran out: this player takes nothing more.
    bool Stuck() const {
        std::lock_guard lock(mutex_);
        return stuck_;
    }

    // Waits up to `limit` for the server to let the player's threads go;
    // true once they have.
    bool WaitUntilReleased(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [this] { return exited_ && !flushing_; });
    }

    // Opens the device in `format` (reopening it for another format).
    HRESULT Open(const PcmFormat& format) {
        std::unique_lock lock(mutex_);
        const auto deadline = Clock::now() + kServerWait;
        auto idle = [this] { return !openPending_ || shutdown_; };
        if (!done_.wait_until(lock, deadline, idle)) return GiveUp();
        if (shutdown_) return SPERR_AUDIO_DEVICE;
        // A draining stream closes when its drain ends, so it counts as closed.
        if (isOpen_ && openFormat_ == format && !draining_) return S_OK;
        openRequest_ = format;
        openPending_ = true;
        wake_.notify_all();
        if (!done_.wait_until(lock, deadline, idle)) return GiveUp();
        if (shutdown_) return SPERR_AUDIO_DEVICE;
        return openStatus_;
    }

    bool IsOpen() const {
        std::lock_guard lock(mutex_);
        return isOpen_;
    }

    std::uint64_t Generation() const { return generation_.load(); }

    // Queues bytes; blocks while the queue is full. SPERR_PURGED when a purge
    // came after `generation`; the device's failure when writes failed or
    // the server stopped taking sound.
    HRESULT Push(const std::uint8_t* bytes, std::size_t count, std::uint64_t generation) {
        std::unique_lock lock(mutex_);
        auto ready = [&] {
            return generation_ != generation || shutdown_ || Failed(playStatus_) ||
                   queuedBytes_ + count <= capacity_ || queuedBytes_ == 0;
        };
        if (!WaitWithHeadway(lock, space_, kServerWait, ready)) return GiveUp();
        if (generation_ != generation) return SPERR_PURGED;
        if (shutdown_) return SPERR_AUDIO_DEVICE;
        if (Failed(playStatus_)) return playStatus_;
        queue_.emplace_back(bytes, bytes + count);
        queuedBytes_ += count;
        wake_.notify_all();
        return S_OK;
    }

    // Waits until everything queued has played, then closes the device.
    HRESULT Drain(std::uint64_t generation) {
        std::unique_lock lock(mutex_);
        if (generation_ != generation) return SPERR_PURGED;
        if (shutdown_) return SPERR_AUDIO_DEVICE;
        drainPending_ = true;
        wake_.notify_all();
        auto ended = [&] { return !drainPending_ || generation_ != generation || shutdown_; };
        if (!WaitWithHeadway(lock, done_, kDrainWait, ended)) return GiveUp();
        if (generation_ != generation) return SPERR_PURGED;
        if (shutdown_) return SPERR_AUDIO_DEVICE;
        return playStatus_;
    }

    // Starts a text: clears the previous text's failure.
    void ResetStatus() {
        std::lock_guard lock(mutex_);
        playStatus_ = S_OK;
    }

    void Purge() {
        std::lock_guard lock(mutex_);
        ++generation_;
        queue_.clear();
        queuedBytes_ = 0;
        drainPending_ = false;
        flushPending_ = true;
        // A drain can last as long as the server's buffer (2 s on desktops);
        // the player cannot flush before it returns, so another thread does,
        // lest a hung server hold up the caller. The player keeps the stream
        // open until that flush is over.
        if (draining_ && isPulse_ && !flushing_ && !stuck_) {
            flushing_ = true;
            std::thread([self = shared_from_this()] { self->FlushWhileDraining(); }).detach();
        }
        NotifyAll();
    }

  private:
    using Clock = std::chrono::steady_clock;

    // A server that takes no sound for this long counts as hung.
    static constexpr std::chrono::milliseconds kServerWait{3000};
    // A drain also waits for what the server has buffered (2 s on desktops).
    static constexpr std::chrono::milliseconds kDrainWait{5000};

    void NotifyAll() {
        wake_.notify_all();
        space_.notify_all();
        done_.notify_all();
    }

    // Waits for `ready`; false once the player has made no headway (written,
    // opened or drained nothing) for `limit`.
    template <typename Ready>
    bool WaitWithHeadway(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         std::chrono::milliseconds limit, Ready ready) {
        const Clock::time_point start = Clock::now();
        while (!ready()) {
            const Clock::time_point deadline = std::max(start, LastProgress()) + limit;
            if (Clock::now() >= deadline) return false;
            cv.wait_until(lock, deadline);
        }
        return true;
    }

    void MarkProgress() { lastProgress_ = Clock::now().time_since_epoch().count(); }
    Clock::time_point LastProgress() const {
        return Clock::time_point(Clock::duration(lastProgress_.load()));
    }

    // Under the lock: the server hangs; this player is done and says so.
    HRESULT GiveUp() {
        stuck_ = true;
        shutdown_ = true;
        stopping_ = true;
        queue_.clear();
        queuedBytes_ = 0;
        NotifyAll();
        return SPERR_AUDIO_DEVICE;
    }

    void FlushWhileDraining() {
        audio_object_flush(object_.get());
        std::lock_guard lock(mutex_);
        flushing_ = false;
        done_.notify_all();
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] {
                return shutdown_ || flushPending_ || openPending_ || !queue_.empty() ||
                       drainPending_;
            });
            if (shutdown_) break;
            if (flushPending_) {
                flushPending_ = false;
                // Only an open device: pcaudiolib's ALSA flush reopens a closed one.
                if (isOpen_) {
                    lock.unlock();
                    const int error = audio_object_flush(object_.get());
                    lock.lock();
                    // A flush that failed (ALSA's reopens) leaves no usable stream.
                    if (error != 0) isOpen_ = false;
                }
            } else if (openPending_) {
                const PcmFormat format = openRequest_;
                lock.unlock();
                const HRESULT status = DoOpen(format);
                lock.lock();
                openStatus_ = status;
                openPending_ = false;
                MarkProgress();
                done_.notify_all();
            } else if (!queue_.empty()) {
                std::vector<std::uint8_t> chunk = std::move(queue_.front());
                queue_.pop_front();
                queuedBytes_ -= chunk.size();
                space_.notify_all();
                const std::uint64_t generation = generation_;
                lock.unlock();
                const HRESULT status = PlayChunk(chunk, generation);
                // A stream that failed a write (server gone) is of no more use;
                // the next text opens a fresh one.
                if (status == SPERR_AUDIO_DEVICE) DoClose();
                lock.lock();
                if (Failed(status) && generation_ == generation && Succeeded(playStatus_)) {
                    playStatus_ = status;
                    space_.notify_all();
                }
            } else if (drainPending_) {
                const std::uint64_t generation = generation_;
                lock.unlock();
                const HRESULT status = DoDrain();
                lock.lock();
                MarkProgress();
                if (generation_ == generation) {
                    if (Failed(status) && Succeeded(playStatus_)) playStatus_ = status;
                    drainPending_ = false;
                    done_.notify_all();
                }
            }
        }
        lock.unlock();
        DoClose();
        lock.lock();
        exited_ = true;
        done_.notify_all();
    }

    HRESULT DoOpen(const PcmFormat& format) {
        DoClose();
        if (object_ == nullptr) {
            AudioObjectPtr object = CreateAudioObject(hasDeviceName_ ? &deviceName_ : nullptr);
            if (object == nullptr) return SPERR_AUDIO_DEVICE;
            const bool pulse = IsPulseBackend(object.get());
            std::lock_guard lock(mutex_);
            object_ = std::move(object);
            isPulse_ = pulse;
        }
        const int error =
            audio_object_open(object_.get(), SampleFormatOf(format), format.sampleRate,
                              static_cast<std::uint8_t>(format.channels));
        if (error != 0) {
            // A failed open can leave a backend half set up; start afresh next time.
            std::lock_guard lock(mutex_);
            object_.reset();
            return SPERR_AUDIO_DEVICE;
        }
        std::lock_guard lock(mutex_);
        isOpen_ = true;
        openFormat_ = format;
        capacity_ = BytesFor(format, kQueueMs);
        return S_OK;
    }

    void DoClose() {
        bool wasOpen = false;
        {
            std::lock_guard lock(mutex_);
            wasOpen = isOpen_;
            isOpen_ = false;
        }
        if (wasOpen && object_ != nullptr) audio_object_close(object_.get());
    }

    HRESULT DoDrain() {
        {
            std::lock_guard lock(mutex_);
            if (!isOpen_) return S_OK;
            draining_ = true;
        }
        const int error = audio_object_drain(object_.get());
        {
            std::unique_lock lock(mutex_);
            draining_ = false;
            // The stream stays until a purge's flush of it is over.
            done_.wait(lock, [this] { return !flushing_; });
        }
        DoClose();
        return error == 0 ? S_OK : SPERR_AUDIO_DEVICE;
    }

    HRESULT PlayChunk(const std::vector<std::uint8_t>& chunk, std::uint64_t generation) {
        PcmFormat format;
        {
            std::lock_guard lock(mutex_);
            if (!isOpen_) return SPERR_AUDIO_DEVICE;
            format = openFormat_;
        }
        const std::size_t slice = BytesFor(format, kSliceMs);
        for (std::size_t offset = 0; offset < chunk.size(); offset += slice) {
            if (generation_.load() != generation || stopping_.load()) return SPERR_PURGED;
            const std::size_t count = std::min(slice, chunk.size() - offset);
            if (audio_object_write(object_.get(), chunk.data() + offset, count) != 0) {
                return SPERR_AUDIO_DEVICE;
            }
            MarkProgress();
        }
        return S_OK;
    }

    const std::string deviceName_;
    const bool hasDeviceName_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;   // for the player
    std::condition_variable space_;  // for a writer waiting on a full queue
    std::condition_variable done_;   // for open, drain, flush and stop
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<Clock::rep> lastProgress_{0};  // when the server last took a step
    std::atomic<bool> stopping_{false};        // shutdown_, for the player's writes
    bool shutdown_ = false;
    bool stuck_ = false;
    bool exited_ = false;
    bool flushPending_ = false;
    bool openPending_ = false;
    bool drainPending_ = false;
    PcmFormat openRequest_;
    HRESULT openStatus_ = S_OK;
    bool isOpen_ = false;
    PcmFormat openFormat_;
    HRESULT playStatus_ = S_OK;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t queuedBytes_ = 0;
    std::size_t capacity_ = BytesFor(kNativePcmFormat, kQueueMs);

    bool draining_ = false;
    bool flushing_ = false;
    bool isPulse_ = false;
    // Set and reset by the player under the lock; used by the player, and by
    // a purge's flush while the player drains.
    AudioObjectPtr object_;
};

AudioDevice::AudioDevice(const char* deviceName)
    : deviceName_(deviceName ? deviceName : ""), hasDeviceName_(deviceName != nullptr) {}

AudioDevice::~AudioDevice() {
    std::lock_guard lock(playerMutex_);
    if (textPlayer_ != nullptr && textPlayer_ != player_) textPlayer_->Stop();
    if (player_ != nullptr) player_->Stop();
}

HRESULT AudioDevice::GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) {
    if (formatId == nullptr || waveFormat == nullptr) return E_POINTER;
    return HandOutWaveFormat(CurrentFormat(), formatId, waveFormat);
}

HRESULT AudioDevice::SetFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) {
    const HRESULT status = ValidateStreamFormat(formatId, waveFormat);
    if (Failed(status)) return status;
    std::lock_guard lock(formatMutex_);
    format_ = PcmFormatOf(*waveFormat);
    return S_OK;
}

PcmFormat AudioDevice::CurrentFormat() const {
    std::lock_guard lock(formatMutex_);
    return format_;
}

namespace {

// The one player of the process given up on a hung server. Until the server
// lets its threads go, a new player would only hang beside it, one more for
// every preview, so none is started and opening fails at once.
std::mutex g_stuckMutex;
std::shared_ptr<void> g_stuckPlayer;
// Once the server answers again the stuck player goes within moments; a try
// in that moment waits for it rather than fail.
constexpr std::chrono::milliseconds kStuckGrace{300};

}  // namespace

std::shared_ptr<AudioDevice::Player> AudioDevice::EnsurePlayer() {
    std::lock_guard lock(playerMutex_);
    std::lock_guard stuckLock(g_stuckMutex);
    if (player_ != nullptr && player_->Stuck()) {
        // Left to finish on its own; only the newest stuck one is kept track of.
        g_stuckPlayer = std::move(player_);
    }
    if (g_stuckPlayer != nullptr) {
        auto* stuck = static_cast<Player*>(g_stuckPlayer.get());
        if (!stuck->WaitUntilReleased(kStuckGrace)) return nullptr;
        g_stuckPlayer.reset();
    }
    if (player_ == nullptr) player_ = Player::Start(hasDeviceName_ ? &deviceName_ : nullptr);
    return player_;
}

HRESULT AudioDevice::RetireIfStuck(const std::shared_ptr<Player>& player, HRESULT status) {
    if (Succeeded(status) || !player->Stuck()) return status;
    std::lock_guard lock(playerMutex_);
    std::lock_guard stuckLock(g_stuckMutex);
    if (player_ == player) player_.reset();
    g_stuckPlayer = player;
    return status;
}

std::shared_ptr<AudioDevice::Player> AudioDevice::TextPlayer() {
    {
        std::lock_guard lock(playerMutex_);
        if (textPlayer_ != nullptr) return textPlayer_;
    }
    return EnsurePlayer();
}

HRESULT AudioDevice::Prepare() {
    const std::shared_ptr<Player> player = EnsurePlayer();
    if (player == nullptr) return SPERR_AUDIO_DEVICE;
    if (player->IsOpen()) return S_OK;
    return RetireIfStuck(player, player->Open(CurrentFormat()));
}

HRESULT AudioDevice::BeginText() {
    const std::shared_ptr<Player> text = EnsurePlayer();
    if (text == nullptr) {
        RecordFailure(SPERR_AUDIO_DEVICE);
        return SPERR_AUDIO_DEVICE;
    }
    {
        std::lock_guard lock(playerMutex_);
        textPlayer_ = text;
    }
    Player& player = *text;
    const PcmFormat format = CurrentFormat();
    textGeneration_ = player.Generation();
    player.ResetStatus();
    {
        std::lock_guard lock(statusMutex_);
        writeStatus_ = S_OK;
    }
    HRESULT status = converter_.Configure(format);
    if (Succeeded(status)) status = RetireIfStuck(text, player.Open(format));
    if (Failed(status)) RecordFailure(status);
    return status;
}

HRESULT AudioDevice::WriteNative(const std::int16_t* samples, std::size_t count) {
    const std::shared_ptr<Player> text = TextPlayer();
    if (text == nullptr) return SPERR_AUDIO_DEVICE;
    Player& player = *text;
    if (player.Generation() != textGeneration_) return SPERR_PURGED;
    const HRESULT failed = WriteStatus();
    if (Failed(failed)) return failed;
    const HRESULT status =
        converter_.Write(samples, count, [&](const std::uint8_t* bytes, std::size_t n) {
            return player.Push(bytes, n, textGeneration_);
        });
    if (Failed(status) && status != SPERR_PURGED) RecordFailure(RetireIfStuck(text, status));
    return status;
}

HRESULT AudioDevice::EndText() {
    const std::shared_ptr<Player> text = TextPlayer();
    if (text == nullptr) return SPERR_AUDIO_DEVICE;
    Player& player = *text;
    if (player.Generation() != textGeneration_) return SPERR_PURGED;
    HRESULT status = WriteStatus();
    if (Failed(status)) return status;
    status = converter_.Finish([&](const std::uint8_t* bytes, std::size_t n) {
        return player.Push(bytes, n, textGeneration_);
    });
    if (Succeeded(status)) status = player.Drain(textGeneration_);
    if (Failed(status) && status != SPERR_PURGED) RecordFailure(RetireIfStuck(text, status));
    return status;
}

void AudioDevice::Purge() {
    std::lock_guard lock(playerMutex_);
    if (player_ != nullptr) player_->Purge();
    if (textPlayer_ != nullptr && textPlayer_ != player_) textPlayer_->Purge();
}

HRESULT AudioDevice::WriteStatus() const {
    std::lock_guard lock(statusMutex_);
    return writeStatus_;
}

void AudioDevice::RecordFailure(HRESULT status) {
    std::lock_guard lock(statusMutex_);
    if (Succeeded(writeStatus_)) writeStatus_ = status;
}

HRESULT CreateDefaultAudioDevice(std::shared_ptr<AudioDevice>* device) {
    if (device == nullptr) return E_POINTER;
    device->reset();
    {
        // A trial open, as bounded as any other, tells whether any sound
        // server or card answers; the probe closes the device again.
        AudioDevice probe;
        const HRESULT status = probe.Prepare();
        if (Failed(status)) return status;
    }
    *device = std::make_shared<AudioDevice>();
    return S_OK;
}

}  // namespace orvane
