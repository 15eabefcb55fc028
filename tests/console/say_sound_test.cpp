// orvane-say speaking on the default sound device: the private PulseAudio of
// tests/tools/with-pulse.sh, or no sound server at all.
#include <gtest/gtest.h>

#include "tests/console/say_process.h"
#include "tests/tools/pulse_recorder.h"
#include "tests/tools/temp_dir.h"
#include "tests/tools/wav_analysis.h"

namespace orvane::say::testing {
namespace {

using orvane::testing::PulseRecorder;
using orvane::testing::ReadWav;
using orvane::testing::TempDir;

// name labels the instance; args are the arguments that follow the program's name.
struct SpeakCase {
    const char* name;
    std::vector<std::string> args;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const SpeakCase& c, std::ostream* os) { *os << c.name; }

class SaySoundTest : public ::testing::TestWithParam<SpeakCase> {};

TEST_P(SaySoundTest, SpeaksOnTheDefaultDevice) {
    // Skipped when no sound server is there to record from.
    if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
    TempDir dir;
    PulseRecorder recorder(dir.File("heard.wav"));
    // Recording starts before speaking, so the start of the speech is not lost.
    ASSERT_TRUE(recorder.WaitUntilRecording());
    // The same input goes to every case; the StandardInput case passes no -t text.
    const SayResult result = RunSay(GetParam().args, "Read from standard input and said aloud.");
    // Stopped only after the process has exited.
    recorder.Stop();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto heard = ReadWav(dir.File("heard.wav"));
    ASSERT_TRUE(heard.ok);
    // More than half a second of the recording must count as loud.
    EXPECT_GT(orvane::testing::LoudSeconds(heard.samples, heard.info.samplerate * 2, 1000), 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SaySoundTest,
    ::testing::Values(SpeakCase{"Defaults", {"-t", "The window's preview, of a whole text."}},
                      SpeakCase{"FormatRateVolume",
                                {"-f", "8kHz 16 Bit Mono", "-r", "4", "-a", "80", "-v", "en-us",
                                 "-t", "Faster and a little quieter."}},
                      SpeakCase{"StandardInput", {"-q"}}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGINT while speaking stops the sound at once and says so.
TEST(SaySoundStopTest, InterruptStopsSpeaking) {
    if (!PulseRecorder::Available()) GTEST_SKIP() << PulseRecorder::kSkipReason;
    std::string text;
    // Fifty repeats, so the speech is still going when the signal arrives.
    for (int i = 0; i < 50; ++i) text += "A long text that would take minutes to say. ";
    SayProcess process(SayRun{{"-t", text}, {}, {}, false, {}});
    // Gives the speech time to start before the interrupt.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The process must still be running, or stopping it would prove nothing.
    ASSERT_TRUE(process.Running());
    ASSERT_EQ(orvane::testing::SignalProcess(process.Pid(), SIGINT), 0);
    const auto start = std::chrono::steady_clock::now();
    const SayResult result = process.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // 128 plus SIGINT's 2, as Finish computes it.
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err, "orvane-say: stopped by SIGINT\n");
}

// Without a sound server the engine refuses the text as the window's
// preview hears it refused, with the reason.
TEST(SayNoSoundTest, NoServerIsAnEngineFailure) {
    // Runs only where the environment variable marks a run with no sound server.
    if (std::getenv("ORVANE_TEST_NO_SOUND") == nullptr) GTEST_SKIP() << "run with --no-server";
    const SayResult result = RunSay({"-t", "Nobody hears this."});
    EXPECT_EQ(result.status, 3);
    // Exactly one line on stderr, carrying the reason.
    EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("orvane-say: the text could not be spoken"), std::string::npos)
        << result.err;
    // LANG selects the interface language, so the same failure must be reported in Simplified
    // Chinese.
    const SayResult chinese =
        RunSay(SayRun{{"-t", "没人听见。"}, {}, {"LANG=zh_CN.UTF-8"}, false, {}});
    EXPECT_EQ(chinese.status, 3);
    EXPECT_NE(chinese.err.find("试听时发生错误，这是由于字数过多"), std::string::npos)
        << chinese.err;
}

}  // namespace
}  // namespace orvane::say::testing
