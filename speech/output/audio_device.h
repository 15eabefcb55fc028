// The sound output: an ISpAudio on pcaudiolib (PulseAudio, ALSA fallback).
//
// pcaudiolib objects are not safe to share between threads (its ALSA flush
// closes and reopens the device, and pa_simple calls share state), so every
// pcaudiolib call happens on the device's own player thread. The engine's
// worker converts samples and hands them to the player through a small
// bounded queue; Purge, from any thread, empties the queue and tells the
// player to flush, which it does within one short write (a few ms of sound).
// The one wait that can be long is the drain at the end of a text (as long
// as the server's buffer); on PulseAudio, whose pa_simple locks itself, a
// purge flushes the draining stream from another thread.
//
// No wait on the sound server is unbounded: opening, writing and draining
// give up after a few seconds without headway (a hung server) with
// SPERR_AUDIO_DEVICE; the player is then abandoned to finish on its own and
// the next text starts a fresh one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "speech/output/format_converter.h"
#include "speech/output/pcm_format.h"
#include "speech/output/pcm_sink.h"
#include "speech/speech_engine.h"

struct audio_object;

namespace orvane {

class AudioDevice final : public ISpAudio, public IPcmSink {
  public:
    // `deviceName` null = the system's default device. Opens nothing yet.
    explicit AudioDevice(const char* deviceName = nullptr);
    ~AudioDevice() override;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // ISpStreamFormat: the current format, default 22050 Hz 16-bit mono; the
    // block is task-allocated and belongs to the caller.
    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) override;
    // ISpAudio: any of the 36 formats. It applies from the next text on; a
    // text already playing keeps its format. E_INVALIDARG for a null block, a
    // GUID other than SPDFID_WaveFormatEx or a malformed record,
    // SPERR_UNSUPPORTED_FORMAT for a format we do not produce.
    HRESULT SetFormat(const GUID& formatId, const WAVEFORMATEX* waveFormat) override;

    // IPcmSink. Prepare opens the device now if it is closed
    // (SPERR_AUDIO_DEVICE when it cannot be opened). BeginText (re)opens it
    // in the current format. WriteNative blocks while the player's queue is
    // full (a fraction of a second of sound). EndText waits until everything
    // has played, then closes the device. After Purge, WriteNative and
    // EndText return SPERR_PURGED at once until the next BeginText; a purge
    // is not a write failure. WriteStatus is the first failure of the
    // current text (cleared by BeginText).
    HRESULT Prepare() override;
    HRESULT BeginText() override;
    HRESULT WriteNative(const std::int16_t* samples, std::size_t count) override;
    HRESULT EndText() override;
    void Purge() override;
    HRESULT WriteStatus() const override;

  private:
    class Player;

    PcmFormat CurrentFormat() const;
    // The player to use, or null while a player given up on a hung server
    // still waits on it (see EnsurePlayer).
    std::shared_ptr<Player> EnsurePlayer();
    std::shared_ptr<Player> TextPlayer();  // the player of the current text
    // After a failed call on `player`: a player that gave up on a hung server
    // becomes the process's stuck one, and this device uses it no more.
    HRESULT RetireIfStuck(const std::shared_ptr<Player>& player, HRESULT status);
    void RecordFailure(HRESULT status);

    std::string deviceName_;
    bool hasDeviceName_ = false;

    mutable std::mutex formatMutex_;
    PcmFormat format_ = kNativePcmFormat;

    // Worker side.
    FormatConverter converter_;
    std::uint64_t textGeneration_ = 0;
    mutable std::mutex statusMutex_;
    HRESULT writeStatus_ = S_OK;

    std::mutex playerMutex_;
    std::shared_ptr<Player> player_;      // started on first use
    std::shared_ptr<Player> textPlayer_;  // since BeginText; may be an older player
};

// The default audio output. Fails with SPERR_AUDIO_DEVICE, and hands out
// nothing, when no sound server or card can be opened (a trial open in the
// native format, closed again at once).
HRESULT CreateDefaultAudioDevice(std::shared_ptr<AudioDevice>* device);

}  // namespace orvane
