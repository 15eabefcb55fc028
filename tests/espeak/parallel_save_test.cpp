// A long save renders on one helper per core: the same file as on one
// helper, a crash or a purge ends it at once, and the file stays valid.
#include <sched.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/espeak/engine_support.h"

namespace orvane::espeak::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// About 80 pieces of a few KB: several minutes of speech.
std::u16string LongEnglish() { return EnglishText(1000); }

std::string Utf8(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) out.push_back(static_cast<char>(unit));  // ASCII only
    return out;
}

// The cores the engine's threads may use: theirs are set when the engine is
// made, so a voice created inside this scope renders on `cores` helpers.
class ScopedCores {
  public:
    explicit ScopedCores(int cores) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (!CPU_ISSET(cpu, &saved_)) continue;
            CPU_SET(cpu, &set);
            ++taken;
        }
        sched_setaffinity(0, sizeof set, &set);
    }
    ~ScopedCores() { sched_setaffinity(0, sizeof saved_, &saved_); }
    ScopedCores(const ScopedCores&) = delete;
    ScopedCores& operator=(const ScopedCores&) = delete;

  private:
    cpu_set_t saved_;
};

int Cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

class ParallelSaveTest : public ::testing::Test {
  protected:
    std::shared_ptr<ISpVoice> VoiceOn(int cores) {
        ScopedCores scope(cores);
        auto voice = CreateVoice();
        if (voice) {
            EXPECT_EQ(voice->SetVoice(VoiceToken(u"en-US")), S_OK);
        }
        return voice;
    }

    EngineRuntime runtime_;
    TempDir dir_;
};

TEST_F(ParallelSaveTest, TwoHelpersWriteTheFileOneHelperWrites) {
    if (Cores() < 2) GTEST_SKIP() << "one core: nothing renders side by side";
    const std::u16string text = LongEnglish();
    // One voice at a time, so that the helpers running are that voice's.
    auto one = VoiceOn(1);
    ASSERT_TRUE(one);
    const std::string onePath = dir_.File("one.wav");
    ASSERT_EQ(RenderToFile(one.get(), text, onePath), S_OK);
    EXPECT_EQ(RunningHelpers().size(), 1u);
    one.reset();  // ends its helper
    auto two = VoiceOn(2);
    ASSERT_TRUE(two);
    const std::string twoPath = dir_.File("two.wav");
    ASSERT_EQ(RenderToFile(two.get(), text, twoPath), S_OK);
    EXPECT_EQ(RunningHelpers().size(), 2u);
    const WavContents single = ReadWav(onePath);
    const WavContents parallel = ReadWav(twoPath);
    ASSERT_TRUE(single.ok && parallel.ok);
    // Sample for sample: every piece sounds the same whichever helper had it.
    EXPECT_EQ(parallel.samples.size(), single.samples.size());
    EXPECT_TRUE(parallel.samples == single.samples);
    // And the pieces together last as long as the whole text said at once.
    const WavContents whole = ReferenceRender("gmw/en-US", 175, Utf8(text), dir_);
    ASSERT_TRUE(whole.ok);
    EXPECT_NEAR(parallel.Seconds(), whole.Seconds(), 0.001 * whole.Seconds());
}

TEST_F(ParallelSaveTest, CrashInAMiddlePieceFailsTheSaveAndLeavesAValidFile) {
    std::u16string crash;
    for (int i = 0; i < 300; ++i) crash += u"s'";
    const std::u16string before = LongEnglish().substr(0, 20000);
    const std::u16string text = before + crash + u" " + LongEnglish();
    auto voice = VoiceOn(2);
    ASSERT_TRUE(voice);
    const std::string path = dir_.File("crash.wav");
    EXPECT_EQ(RenderToFile(voice.get(), text, path), SPERR_ENGINE_CRASHED);
    const WavContents wav = ReadWav(path);
    ASSERT_TRUE(wav.ok);
    // The pieces before the crash are there, none of those after it.
    const std::string beforePath = dir_.File("before.wav");
    ASSERT_EQ(RenderToFile(voice.get(), before, beforePath), S_OK);
    const WavContents expected = ReadWav(beforePath);
    EXPECT_GT(wav.Seconds(), 0.9 * expected.Seconds());
    EXPECT_LT(wav.Seconds(), 1.1 * expected.Seconds());
}

TEST_F(ParallelSaveTest, PurgeStopsEveryHelperAtOnce) {
    if (Cores() < 2) GTEST_SKIP() << "one core: nothing renders side by side";
    auto voice = VoiceOn(2);
    ASSERT_TRUE(voice);
    const std::string path = dir_.File("purged.wav");
    auto stream = BindFile(path, 39);
    ASSERT_TRUE(stream);
    ASSERT_EQ(voice->SetOutput(stream, true), S_OK);
    const std::u16string text = LongEnglish() + LongEnglish();
    ASSERT_EQ(voice->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    // Wait until both helpers render.
    const auto deadline = Clock::now() + 20s;
    auto busy = [&] {
        int rendering = 0;
        for (pid_t pid : RunningHelpers()) rendering += RenderingChild(pid) > 1;
        return rendering;
    };
    while (busy() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(busy(), 2);

    const auto purged = Clock::now();
    ASSERT_EQ(voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    while (busy() > 0 && Clock::now() - purged < 1s) std::this_thread::sleep_for(1ms);
    const auto idle = Clock::now();
    EXPECT_EQ(busy(), 0);
    EXPECT_LT(idle - purged, 100ms);
    EXPECT_EQ(voice->WaitUntilDone(INFINITE_WAIT), S_OK);
    EXPECT_LT(Clock::now() - purged, 200ms);
    voice->SetOutput(nullptr, false);
    stream.reset();
    EXPECT_TRUE(ReadWav(path).ok);
    // Both helpers stay for the next text.
    EXPECT_EQ(RunningHelpers().size(), 2u);
}

// A save whose file vanishes stops within seconds, not at the end of the text.
struct Vanishing {
    const char* name;
    void (*make)(const std::string& folder, const std::string& path);
};
void PrintTo(const Vanishing& c, std::ostream* os) { *os << c.name; }

class VanishedFileTest : public ParallelSaveTest,
                         public ::testing::WithParamInterface<Vanishing> {};

TEST_P(VanishedFileTest, StopsTheSaveWithinTwoSeconds) {
    auto voice = VoiceOn(Cores());
    ASSERT_TRUE(voice);
    const std::string folder = dir_.File("out");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/saved.wav";
    auto stream = BindFile(path, 22);
    ASSERT_TRUE(stream);
    ASSERT_EQ(voice->SetOutput(stream, true), S_OK);
    // Many minutes of speech: rendering it all takes far longer than the check.
    const std::u16string text = LongEnglish() + LongEnglish() + LongEnglish() + LongEnglish();
    const auto started = Clock::now();
    ASSERT_EQ(voice->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    std::error_code error;
    while (std::filesystem::file_size(path, error) < (1u << 20) && Clock::now() - started < 20s)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(std::filesystem::file_size(path, error), 1u << 20);
    GetParam().make(folder, path);
    const auto vanished = Clock::now();
    EXPECT_EQ(voice->WaitUntilDone(INFINITE_WAIT), SPERR_FILE_WRITE);
    EXPECT_LT(Clock::now() - vanished, 2500ms);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, VanishedFileTest,
    ::testing::Values(Vanishing{"FolderRemoved",
                                [](const std::string& folder, const std::string&) {
                                    std::filesystem::remove_all(folder);
                                }},
                      Vanishing{"FileReplaced",
                                [](const std::string& folder, const std::string& path) {
                                    std::ofstream(folder + "/other.wav") << "another file";
                                    std::filesystem::rename(folder + "/other.wav", path);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::espeak::testing
