// Real sound through the engine's default output and the audio-output token's
// device, recorded from a private PulseAudio null sink's monitor (run under
// tests/tools/with-pulse.sh); and the same calls with no sound server at all.
#include <chrono>
#include <thread>

#include "speech/espeak/tokens.h"
#include "tests/espeak/engine_support.h"
#include "tests/tools/pulse_recorder.h"

namespace orvane::espeak::testing {
namespace {

using orvane::testing::LoudSpan;
using orvane::testing::PulseRecorder;
using Clock = std::chrono::steady_clock;

// The same text is rendered to a file in SetUp and spoken in every sound check, so each recorded
// length is compared with that text's own file length.
constexpr char16_t kText[] = u"Hello from the speech engine. This sentence is recorded.";
// The one loudness level passed to LoudSpan for both the rendered file and the recordings, so the
// reference and the recordings are measured alike.
constexpr int kThreshold = 1000;

// Turns the loud span of channel 0 from samples into seconds: a span of 110250 samples at 22050 Hz
// gives 5.0 s.
double LoudSeconds(const WavContents& wav) {
    const auto span = LoudSpan(wav.Channel(0), wav.info.samplerate, kThreshold);
    return double(span.Length()) / wav.info.samplerate;
}

// Goes from the default audio token to a device in three steps, each run only if the step before
// succeeded. On failure the returned pointer is empty and *status holds the failing code, which
// NoSoundTest checks.
std::shared_ptr<ISpAudio> DefaultAudioDevice(HRESULT* status) {
    std::shared_ptr<ISpObjectToken> token;
    *status = CoCreateInstance(SpClass::SpObjectToken, &token);
    if (Succeeded(*status)) *status = token->SetId(nullptr, kDefaultAudioTokenId, false);
    std::shared_ptr<ISpAudio> audio;
    if (Succeeded(*status)) *status = token->CreateInstance(&audio);
    return audio;
}

class SoundTest : public ::testing::Test {
  protected:
    // The skip comes before anything is created. The file render then gives every test a reference
    // length that does not depend on any sound output.
    void SetUp() override {
        if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
        voice_ = CreateVoice();
        ASSERT_TRUE(voice_);
        ASSERT_EQ(voice_->SetVoice(VoiceToken(u"en-US")), S_OK);
        const std::string native = dir_.File("native.wav");
        ASSERT_EQ(RenderToFile(voice_.get(), kText, native), S_OK);
        nativeSeconds_ = LoudSeconds(ReadWav(native));
        // The length comparisons only mean something if the reference holds more than two seconds
        // of sound.
        ASSERT_GT(nativeSeconds_, 2.0);
    }

    // Speaks the text on the engine's current output and records it.
    WavContents SpeakAndRecord() {
        // Recording starts before Speak so that the start of the speech is captured.
        PulseRecorder recorder(dir_.File("recorded.wav"));
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
        // that return void.
        EXPECT_TRUE(recorder.WaitUntilRecording());
        EXPECT_EQ(voice_->Speak(kText, SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
        EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
        // WaitUntilDone can return before the last audio reaches the sink's monitor; the 300 ms
        // pause keeps the tail from being cut off.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recorder.Stop();
        return ReadWav(recorder.Path());
    }

    EngineRuntime runtime_;
    TempDir dir_;
    std::shared_ptr<ISpVoice> voice_;
    double nativeSeconds_ = 0;
};

TEST_F(SoundTest, DefaultOutputPlaysSpeechOfTheRightLength) {
    WavContents recorded = SpeakAndRecord();
    ASSERT_TRUE(recorded.ok);
    // The tolerance is 5% plus 50 ms: for a 4.0 s reference, the recorded sound must last from
    // 3.75 to 4.25 s.
    EXPECT_NEAR(LoudSeconds(recorded), nativeSeconds_, nativeSeconds_ * 0.05 + 0.05);
}

TEST_F(SoundTest, DeviceSetTo48kHzStereoPlaysSpeechOfTheRightLength) {
    HRESULT status = S_OK;
    auto device = DefaultAudioDevice(&status);
    ASSERT_EQ(status, S_OK) << StatusMessage(status);
    StreamFormat format;
    ASSERT_EQ(FormatFromId(39, &format), S_OK);
    // The format is set on the device before it becomes the voice's output, and the output stream
    // read back afterwards must report the same id.
    ASSERT_EQ(device->SetFormat(format.FormatId(), format.WaveFormat()), S_OK);
    ASSERT_EQ(voice_->SetOutput(device, false), S_OK);
    StreamFormat current;
    std::shared_ptr<ISpStreamFormat> output;
    ASSERT_EQ(voice_->GetOutputStream(&output), S_OK);
    ASSERT_EQ(FormatFromStream(output.get(), &current), S_OK);
    EXPECT_EQ(IdFromFormat(current), 39);

    WavContents recorded = SpeakAndRecord();
    ASSERT_TRUE(recorded.ok);
    EXPECT_NEAR(LoudSeconds(recorded), nativeSeconds_, nativeSeconds_ * 0.05 + 0.05);
    // Both recorded channels must match sample for sample.
    EXPECT_EQ(recorded.Channel(0), recorded.Channel(1));
}

TEST_F(SoundTest, PurgeSilencesTheDeviceAtOnce) {
    std::u16string text;
    // Forty repeats make the first utterance run far past the 1.5 s wait, so speech is still
    // playing when the purge comes.
    for (int i = 0; i < 40; ++i) text += u"This long text would play for a long time. ";
    PulseRecorder recorder(dir_.File("purged.wav"));
    ASSERT_TRUE(recorder.WaitUntilRecording());
    const auto recordingStart = Clock::now();
    ASSERT_EQ(voice_->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    // A second utterance is queued behind the first, so the purge has to drop queued speech as
    // well as what is playing.
    ASSERT_EQ(voice_->Speak(kText, SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto purgeAt = Clock::now();
    // Null text with SPF_PURGEBEFORESPEAK is the purge call: it adds nothing to the queue.
    ASSERT_EQ(voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
    // Any sound that went on after the purge would land in this second of recording and move
    // span.end later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    recorder.Stop();
    WavContents recorded = ReadWav(recorder.Path());
    ASSERT_TRUE(recorded.ok);
    const auto span = LoudSpan(recorded.Channel(0), recorded.info.samplerate, kThreshold);
    ASSERT_GT(span.Length(), 0u) << "speech was heard before the purge";
    // span.end is counted in samples from the start of the recording: 79380 at 44100 Hz is 1.8 s,
    // measured from the same start as purgeSeconds.
    const double lastSound = double(span.end) / recorded.info.samplerate;
    const double purgeSeconds = std::chrono::duration<double>(purgeAt - recordingStart).count();
    // Sound ends within 100 ms of the purge, plus the sink's own latency.
    EXPECT_LT(lastSound, purgeSeconds + 0.25);
}

// Run under with-pulse.sh --no-server: no sound server, no sound card.
class NoSoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The variable is set by the no-server wrapper, so these tests run only where no sound
        // server exists.
        if (getenv("ORVANE_TEST_NO_SOUND") == nullptr)
            GTEST_SKIP() << "needs tests/tools/with-pulse.sh --no-server";
    }
    EngineRuntime runtime_;
};

TEST_F(NoSoundTest, DefaultAudioTokenCreatesNoInstance) {
    HRESULT status = S_OK;
    auto device = DefaultAudioDevice(&status);
    EXPECT_TRUE(Failed(status));
    EXPECT_FALSE(device);
}

TEST_F(NoSoundTest, SpeakingToTheDefaultOutputFailsTheCallButFilesStillWork) {
    auto voice = CreateVoice();
    ASSERT_TRUE(voice);
    std::shared_ptr<ISpStreamFormat> output;
    ASSERT_EQ(voice->GetOutputStream(&output), S_OK);
    StreamFormat format;
    ASSERT_EQ(FormatFromStream(output.get(), &format), S_OK);
    EXPECT_EQ(IdFromFormat(format), 22);
    // Speak fails, yet WaitUntilDone still returns S_OK, so the failed call leaves nothing pending
    // that could block.
    EXPECT_TRUE(Failed(voice->Speak(kText, SPF_ASYNC | SPF_IS_NOT_XML, nullptr)));
    EXPECT_EQ(voice->WaitUntilDone(INFINITE_WAIT), S_OK);
    TempDir dir;
    // The same voice still renders to a file after the failed speak, giving more than a second of
    // audio.
    ASSERT_EQ(RenderToFile(voice.get(), kText, dir.File("file.wav")), S_OK);
    EXPECT_GT(ReadWav(dir.File("file.wav")).Seconds(), 1.0);
}

}  // namespace
}  // namespace orvane::espeak::testing
