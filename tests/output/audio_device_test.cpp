// The audio device against a private PulseAudio null sink, recorded from its
// monitor (run under tests/tools/with-pulse.sh; see tests/output/CMakeLists.txt).
#include "speech/output/audio_device.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "speech/format_catalogue.h"
#include "speech/task_allocator.h"
#include "tests/output/sink_writes.h"
#include "tests/support/scoped_environment.h"
#include "tests/tools/pulse_recorder.h"
#include "tests/tools/signal_process.h"
#include "tests/tools/stopped_server.h"
#include "tests/tools/temp_dir.h"
#include "tests/tools/wav_analysis.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using testing::PulseRecorder;
using testing::ReadWav;
using testing::Sine;
using testing::TempDir;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Plays samples as the engine's worker does: small pieces, then the end of the text.
HRESULT Play(AudioDevice& device, const std::vector<std::int16_t>& samples) {
    return testing::SpeakInPieces(device, samples, 441);
}

std::string SinkInputs() {
    std::string out;
    FILE* pipe = popen("pactl list sink-inputs 2>/dev/null", "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
    return out;
}

// The server's streams once one with `sampleSpec` (e.g. "s16le 2ch 48000Hz")
// shows, or as they are when `playing` has ended: a loaded machine opens the
// stream late.
std::string SinkInputsWhilePlaying(const std::string& sampleSpec, std::future<HRESULT>& playing) {
    std::string inputs;
    for (;;) {
        inputs = SinkInputs();
        if (inputs.find(sampleSpec) != std::string::npos) return inputs;
        if (playing.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready)
            return inputs;
    }
}

class AudioDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
    }

    struct Heard {
        double seconds = 0;  // sound heard, gaps (a late player on a busy machine) left out
        double span = 0;     // from the first sound to the last
        double hz = 0;
    };

    // What the recording of the sink's monitor holds.
    static Heard Analyse(const std::string& path) {
        const auto wav = ReadWav(path);
        EXPECT_TRUE(wav.ok) << path;
        const auto left = wav.Channel(0);
        const auto span = testing::LoudSpan(left, wav.info.samplerate, 3000);
        Heard heard;
        heard.seconds = testing::LoudSeconds(left, wav.info.samplerate, 3000);
        heard.span = double(span.Length()) / wav.info.samplerate;
        heard.hz = testing::ToneHz(left, wav.info.samplerate);
        return heard;
    }

    TempDir dir_;
};

TEST_F(AudioDeviceTest, DefaultFactoryGivesANativeFormatDevice) {
    std::shared_ptr<AudioDevice> device;
    ASSERT_EQ(CreateDefaultAudioDevice(&device), S_OK);
    ASSERT_NE(device, nullptr);
    GUID id = GUID_NULL;
    WAVEFORMATEX* block = nullptr;
    ASSERT_EQ(device->GetFormat(&id, &block), S_OK);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(id, SPDFID_WaveFormatEx);
    EXPECT_EQ(SerializeWaveFormat(*block), SerializeWaveFormat(WaveFormatOfCatalogueId(22)));
    CoTaskMemFree(block);
}

TEST_F(AudioDeviceTest, SetFormatTakesCatalogueFormatsOnly) {
    AudioDevice device;
    WAVEFORMATEX odd = WaveFormatOfCatalogueId(22);
    odd.wBitsPerSample = 24;
    odd.nBlockAlign = 3;
    odd.nAvgBytesPerSec = 22050 * 3;
    WAVEFORMATEX broken = WaveFormatOfCatalogueId(22);
    broken.nChannels = 0;
    const WAVEFORMATEX good = WaveFormatOfCatalogueId(39);
    EXPECT_EQ(device.SetFormat(SPDFID_WaveFormatEx, nullptr), E_INVALIDARG);
    EXPECT_EQ(device.SetFormat(SPDFID_Text, &good), E_INVALIDARG);
    EXPECT_EQ(device.SetFormat(SPDFID_WaveFormatEx, &broken), E_INVALIDARG);
    EXPECT_EQ(device.SetFormat(SPDFID_WaveFormatEx, &odd), SPERR_UNSUPPORTED_FORMAT);

    GUID id = GUID_NULL;
    WAVEFORMATEX* block = nullptr;
    ASSERT_EQ(device.GetFormat(&id, &block), S_OK);
    EXPECT_EQ(block->nSamplesPerSec, 22050u) << "refused formats change nothing";
    CoTaskMemFree(block);

    for (SPSTREAMFORMAT format = kFirstCatalogueId; format <= kLastCatalogueId; ++format) {
        const WAVEFORMATEX wave = WaveFormatOfCatalogueId(format);
        ASSERT_EQ(device.SetFormat(SPDFID_WaveFormatEx, &wave), S_OK) << format;
        ASSERT_EQ(device.GetFormat(&id, &block), S_OK);
        EXPECT_EQ(SerializeWaveFormat(*block), SerializeWaveFormat(wave));
        CoTaskMemFree(block);
    }
}

TEST_F(AudioDeviceTest, ToneReachesTheSinkWhole) {
    AudioDevice device;
    PulseRecorder recorder(dir_.File("native.wav"));
    ASSERT_TRUE(recorder.WaitUntilRecording());
    ASSERT_EQ(device.Prepare(), S_OK);
    const auto start = Clock::now();
    ASSERT_EQ(Play(device, Sine(440, 1.0, 0.5)), S_OK);
    // EndText returns once the sound has played, not when it was queued.
    EXPECT_GT(Seconds(Clock::now() - start), 0.9);
    EXPECT_EQ(device.WriteStatus(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.Stop();

    const Heard heard = Analyse(recorder.Path());
    EXPECT_NEAR(heard.seconds, 1.0, 0.06) << "heard from first to last: " << heard.span << " s";
    EXPECT_NEAR(heard.hz, 440, 440 * 0.02);
}

struct DeviceFormatCase {
    SPSTREAMFORMAT id;
    const char* sampleSpec;  // as pactl shows the stream
};

class AudioDeviceFormat : public AudioDeviceTest,
                          public ::testing::WithParamInterface<DeviceFormatCase> {};

TEST_P(AudioDeviceFormat, PlaysInTheFormatSet) {
    AudioDevice device;
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(GetParam().id);
    ASSERT_EQ(device.SetFormat(SPDFID_WaveFormatEx, &wave), S_OK);
    PulseRecorder recorder(dir_.File("format.wav"));
    ASSERT_TRUE(recorder.WaitUntilRecording());
    ASSERT_EQ(device.Prepare(), S_OK);

    auto playing =
        std::async(std::launch::async, [&] { return Play(device, Sine(440, 1.0, 0.5)); });
    const std::string inputs = SinkInputsWhilePlaying(GetParam().sampleSpec, playing);
    EXPECT_EQ(playing.get(), S_OK);
    EXPECT_NE(inputs.find(GetParam().sampleSpec), std::string::npos) << inputs;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.Stop();

    const Heard heard = Analyse(recorder.Path());
    EXPECT_NEAR(heard.seconds, 1.0, 0.06) << "heard from first to last: " << heard.span << " s";
    EXPECT_NEAR(heard.hz, 440, 440 * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Some, AudioDeviceFormat,
                         ::testing::Values(DeviceFormatCase{39, "s16le 2ch 48000Hz"},
                                           DeviceFormatCase{8, "u8 1ch 11025Hz"},
                                           DeviceFormatCase{5, "u8 2ch 8000Hz"}),
                         [](const auto& info) { return std::to_string(info.param.id); });

TEST_F(AudioDeviceTest, PurgeFromAnotherThreadStopsTheSoundAtOnce) {
    AudioDevice device;
    PulseRecorder recorder(dir_.File("purge.wav"));
    ASSERT_TRUE(recorder.WaitUntilRecording());
    ASSERT_EQ(device.Prepare(), S_OK);

    const auto start = Clock::now();
    Clock::time_point returned;
    auto playing = std::async(std::launch::async, [&] {
        const HRESULT status = Play(device, Sine(440, 5.0, 0.5));
        returned = Clock::now();
        return status;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto purged = Clock::now();
    device.Purge();
    EXPECT_EQ(playing.get(), SPERR_PURGED);
    EXPECT_LT(Seconds(returned - purged), 0.1) << "the worker is let go at once";
    EXPECT_EQ(device.WriteStatus(), S_OK) << "a purge is not a write failure";

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder.Stop();
    const Heard heard = Analyse(recorder.Path());
    const double playedBeforePurge = Seconds(purged - start);
    EXPECT_GT(heard.seconds, 0.5);
    EXPECT_LT(heard.seconds, playedBeforePurge + 0.1) << "sound went on after the purge";

    // The next text plays normally.
    EXPECT_EQ(Play(device, Sine(440, 0.3, 0.5)), S_OK);
}

// Desktop servers buffer up to 2 s: a short text then sits whole in the
// server while the device waits for it to play out. A purge must still cut it.
TEST_F(AudioDeviceTest, PurgeCutsSoundTheServerHasBuffered) {
    // Clients read this when they open a stream; no other thread runs yet.
    orvane::scripted::ScopedEnvironment latency;  // put back even when an assertion stops the test
    latency.Set("PULSE_LATENCY_MSEC", "2000");
    AudioDevice device;
    PulseRecorder recorder(dir_.File("buffered.wav"));
    ASSERT_TRUE(recorder.WaitUntilRecording());
    ASSERT_EQ(device.Prepare(), S_OK);
    const auto start = Clock::now();
    Clock::time_point returned;
    auto playing = std::async(std::launch::async, [&] {
        const HRESULT status = Play(device, Sine(440, 1.5, 0.5));
        returned = Clock::now();
        return status;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto purged = Clock::now();
    device.Purge();
    EXPECT_EQ(playing.get(), SPERR_PURGED);
    EXPECT_LT(Seconds(returned - purged), 0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    recorder.Stop();
    latency.Unset("PULSE_LATENCY_MSEC");

    const Heard heard = Analyse(recorder.Path());
    EXPECT_LT(heard.seconds, Seconds(purged - start) + 0.1) << "sound went on after the purge";
}

TEST_F(AudioDeviceTest, PurgeWhileIdleIsHarmless) {
    AudioDevice device;
    device.Purge();
    ASSERT_EQ(device.Prepare(), S_OK);
    device.Purge();
    EXPECT_EQ(Play(device, Sine(440, 0.2, 0.5)), S_OK);
}

TEST_F(AudioDeviceTest, FormatChangeAppliesFromTheNextText) {
    AudioDevice device;
    ASSERT_EQ(device.Prepare(), S_OK);
    ASSERT_EQ(device.BeginText(), S_OK);
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(39);
    ASSERT_EQ(device.SetFormat(SPDFID_WaveFormatEx, &wave), S_OK);
    const auto tone = Sine(440, 0.3, 0.5);
    ASSERT_EQ(device.WriteNative(tone.data(), tone.size()), S_OK);
    ASSERT_EQ(device.EndText(), S_OK);
    auto playing =
        std::async(std::launch::async, [&] { return Play(device, Sine(440, 1.0, 0.5)); });
    const std::string inputs = SinkInputsWhilePlaying("s16le 2ch 48000Hz", playing);
    EXPECT_EQ(playing.get(), S_OK);
    EXPECT_NE(inputs.find("s16le 2ch 48000Hz"), std::string::npos) << inputs;
}

// Kills the private server: run on its own (see CMakeLists.txt).
TEST(ServerDies, PlayingTextFailsWithoutHanging) {
    const char* pid = std::getenv("ORVANE_TEST_PULSE_PID");
    if (pid == nullptr) GTEST_SKIP() << PulseRecorder::kSkipReason;
    AudioDevice device;
    ASSERT_EQ(device.Prepare(), S_OK);
    auto playing =
        std::async(std::launch::async, [&] { return Play(device, Sine(440, 4.0, 0.5)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto killed = Clock::now();
    ASSERT_EQ(orvane::testing::SignalProcess(std::atoi(pid), SIGKILL), 0);
    ASSERT_EQ(playing.wait_for(std::chrono::seconds(2)), std::future_status::ready)
        << "the device hangs on a dead server";
    EXPECT_EQ(playing.get(), SPERR_AUDIO_DEVICE);
    EXPECT_LT(Seconds(Clock::now() - killed), 2.0);
    EXPECT_EQ(device.WriteStatus(), SPERR_AUDIO_DEVICE);
    // The next text fails cleanly too (or finds the ALSA fallback), and does not hang.
    const HRESULT next = Play(device, Sine(440, 0.2, 0.5));
    EXPECT_TRUE(next == S_OK || next == SPERR_AUDIO_DEVICE) << std::hex << next;
}

// Stops the private server (SIGSTOP), as a sound daemon that locks up does:
// run on their own (see CMakeLists.txt).
class ServerHangs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testing::StoppedServer::ServerPid() <= 1) GTEST_SKIP() << PulseRecorder::kSkipReason;
    }

    // Runs `call` and checks it came back within `limit` seconds.
    template <typename Call>
    static HRESULT Within(double limit, Call call) {
        const auto start = Clock::now();
        auto result = std::async(std::launch::async, call);
        if (result.wait_for(std::chrono::duration<double>(limit + 5)) !=
            std::future_status::ready) {
            ADD_FAILURE() << "still waiting on the server";
            std::abort();  // the call holds references into this frame
        }
        EXPECT_LT(Seconds(Clock::now() - start), limit);
        return result.get();
    }
};

TEST_F(ServerHangs, EveryWaitIsBoundedAndTheDeviceWorksOnceTheServerIsBack) {
    AudioDevice device;
    ASSERT_EQ(device.Prepare(), S_OK);
    auto playing =
        std::async(std::launch::async, [&] { return Play(device, Sine(440, 6.0, 0.5)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testing::StoppedServer stopped;
    ASSERT_TRUE(stopped.Stopped());
    // The text playing when the server hung fails within the bound.
    EXPECT_EQ(Within(6.0, [&] { return playing.get(); }), SPERR_AUDIO_DEVICE);
    EXPECT_EQ(device.WriteStatus(), SPERR_AUDIO_DEVICE);
    // Opening gives up as well: on this device, a new one and the trial open.
    EXPECT_EQ(Within(5.0, [&] { return device.Prepare(); }), SPERR_AUDIO_DEVICE);
    AudioDevice other;
    EXPECT_EQ(Within(5.0, [&] { return other.Prepare(); }), SPERR_AUDIO_DEVICE);
    std::shared_ptr<AudioDevice> created;
    EXPECT_EQ(Within(5.0, [&] { return CreateDefaultAudioDevice(&created); }), SPERR_AUDIO_DEVICE);
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(Within(0.5,
                     [&] {
                         device.Purge();
                         return S_OK;
                     }),
              S_OK);

    stopped.Resume();
    EXPECT_EQ(device.Prepare(), S_OK);
    EXPECT_EQ(Play(device, Sine(440, 0.3, 0.5)), S_OK);
    EXPECT_EQ(CreateDefaultAudioDevice(&created), S_OK);
}

// Threads of this process, as the kernel counts them.
int ThreadCount() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
    std::fclose(status);
    return threads;
}

TEST_F(ServerHangs, OneStuckDeviceAtATimeAndLaterTriesFailAtOnce) {
    {
        AudioDevice warm;  // libpulse's own threads come and go with a device
        ASSERT_EQ(warm.Prepare(), S_OK);
    }
    testing::StoppedServer stopped;
    ASSERT_TRUE(stopped.Stopped());
    AudioDevice first;
    EXPECT_EQ(Within(5.0, [&] { return first.Prepare(); }), SPERR_AUDIO_DEVICE);
    const int afterFirst = ThreadCount();
    // Each preview makes a device of its own: none of them starts another
    // wait on the hung server, and each fails at once.
    for (int click = 0; click < 5; ++click) {
        AudioDevice later;
        EXPECT_EQ(Within(0.8, [&] { return later.Prepare(); }), SPERR_AUDIO_DEVICE);
        EXPECT_EQ(Within(0.8, [&] { return first.Prepare(); }), SPERR_AUDIO_DEVICE);
    }
    EXPECT_LE(ThreadCount(), afterFirst);

    stopped.Resume();
    AudioDevice fresh;
    EXPECT_EQ(fresh.Prepare(), S_OK);
    EXPECT_EQ(Play(fresh, Sine(440, 0.3, 0.5)), S_OK);
}

TEST_F(ServerHangs, PurgeOfADrainingTextNeverWaitsOnTheServer) {
    // The whole tone sits in the server's buffer, so the device is draining.
    orvane::scripted::ScopedEnvironment latency;
    latency.Set("PULSE_LATENCY_MSEC", "2000");
    AudioDevice device;
    ASSERT_EQ(device.Prepare(), S_OK);
    auto playing =
        std::async(std::launch::async, [&] { return Play(device, Sine(440, 1.5, 0.5)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    testing::StoppedServer stopped;
    ASSERT_TRUE(stopped.Stopped());
    EXPECT_EQ(Within(0.5,
                     [&] {
                         device.Purge();
                         return S_OK;
                     }),
              S_OK);
    EXPECT_EQ(Within(0.5, [&] { return playing.get(); }), SPERR_PURGED);
    stopped.Resume();
    latency.Unset("PULSE_LATENCY_MSEC");
    EXPECT_EQ(Play(device, Sine(440, 0.3, 0.5)), S_OK);
}

// Run under `with-pulse.sh --no-server`: no sound server and no ALSA device.
TEST(NoSoundServer, DefaultDeviceCannotBeCreated) {
    if (std::getenv("ORVANE_TEST_NO_SOUND") == nullptr) {
        GTEST_SKIP() << "run under tests/tools/with-pulse.sh --no-server";
    }
    std::shared_ptr<AudioDevice> device = std::make_shared<AudioDevice>();
    std::shared_ptr<AudioDevice> created = device;
    EXPECT_EQ(CreateDefaultAudioDevice(&created), SPERR_AUDIO_DEVICE);
    EXPECT_EQ(created, nullptr);
    // A device made by hand cannot take a text either: Speak would fail.
    EXPECT_EQ(device->Prepare(), SPERR_AUDIO_DEVICE);
    EXPECT_EQ(device->BeginText(), SPERR_AUDIO_DEVICE);
    EXPECT_EQ(device->WriteStatus(), SPERR_AUDIO_DEVICE);
}

}  // namespace
}  // namespace orvane
