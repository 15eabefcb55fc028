// The engine survives what eSpeak NG does not: crashing and hanging helpers,
// hostile texts, missing data; each costs at most the text concerned.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "speech/espeak/text_cleaning.h"
#include "speech/output/pcm_format.h"
#include "speech/output/pcm_sink.h"
#include "tests/espeak/engine_support.h"
#include "tests/tools/signal_process.h"

namespace orvane::espeak::testing {
namespace {

constexpr char16_t kShortText[] = u"This sentence must speak normally.";

// Each test gets its own runtime, temporary folder and en-US voice. Members are destroyed in
// reverse order, so voice_ goes before dir_ and runtime_, and a test that replaces voice_ drops
// the old voice before the new one is used.
class RobustnessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        voice_ = CreateVoice();
        ASSERT_TRUE(voice_);
        ASSERT_EQ(voice_->SetVoice(VoiceToken(u"en-US")), S_OK);
    }

    // The voice's first helper (the one running longest), or -1.
    static pid_t OldestHelper() {
        // The -1 for an empty list is why every caller asserts a positive pid before sending a
        // signal to it.
        const std::vector<pid_t> helpers = RunningHelpers();
        return helpers.empty() ? -1 : helpers.front();
    }

    // After whatever went before, the engine speaks a normal text fully.
    void ExpectNextTextSpeaks() {
        const std::string path = dir_.File("next.wav");
        // Rendering kShortText must give more than a second of sound with a peak above 3000, which
        // tells real speech apart from silence or a render cut short.
        ASSERT_EQ(RenderToFile(voice_.get(), kShortText, path), S_OK);
        WavContents wav = ReadWav(path);
        ASSERT_TRUE(wav.ok);
        EXPECT_GT(wav.Seconds(), 1.0);
        EXPECT_GT(PeakOf(wav), 3000);
    }

    // Starts a long text into a file and waits until its audio flows.
    std::shared_ptr<ISpStream> StartLongText(const std::string& path) {
        std::u16string text;
        // 400 copies of a 48-character sentence make 19200 characters, far more than the 200000
        // bytes waited for below.
        for (int i = 0; i < 400; ++i) text += u"This is a long text that keeps the engine busy. ";
        auto stream = BindFile(path, 22);
        EXPECT_TRUE(stream);
        if (!stream) return nullptr;
        EXPECT_EQ(voice_->SetOutput(stream, true), S_OK);
        EXPECT_EQ(voice_->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
        // The wait gives up after 20 seconds and the stream is returned whether or not the file
        // grew, so callers judge the outcome through their own checks.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ignored;
            if (std::filesystem::file_size(path, ignored) > 200000) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return stream;
    }

    EngineRuntime runtime_;
    TempDir dir_;
    std::shared_ptr<ISpVoice> voice_;
};

TEST_F(RobustnessTest, HelperKilledMidTextFailsThatTextOnly) {
    const std::string path = dir_.File("killed.wav");
    auto stream = StartLongText(path);
    const pid_t pid = OldestHelper();
    ASSERT_GT(pid, 0);
    // SIGKILL cannot be caught, so the helper ends at once without finishing its piece, and the
    // engine sees a crash rather than a normal end.
    ASSERT_EQ(orvane::testing::SignalProcess(pid, SIGKILL), 0);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), SPERR_ENGINE_CRASHED);
    // The output is detached and the last reference dropped before ReadWav, so the file is read
    // only once neither the voice nor the test holds it.
    voice_->SetOutput(nullptr, false);
    stream.reset();
    // What was written before the crash is a valid file.
    EXPECT_TRUE(ReadWav(path).ok);
    ExpectNextTextSpeaks();
    const std::vector<pid_t> helpers = RunningHelpers();
    EXPECT_FALSE(helpers.empty());
    EXPECT_EQ(std::count(helpers.begin(), helpers.end(), pid), 0) << "the killed helper was reaped";
}

TEST_F(RobustnessTest, HungHelperTimesOutAndIsReplaced) {
    // The variable must be set before CreateVoice, because the voice reads the watchdog's time
    // when it is made; the voice from SetUp is replaced here.
    ScopedEnvironment timeout;
    timeout.Set("ORVANE_HELPER_TIMEOUT_MS", "1500");
    voice_ = CreateVoice();  // reads the watchdog's time
    ASSERT_EQ(voice_->SetVoice(VoiceToken(u"en-US")), S_OK);
    auto stream = StartLongText(dir_.File("hung.wav"));
    const pid_t pid = OldestHelper();
    ASSERT_GT(pid, 0);
    // The helper renders in a process of its own: both stand still.
    const pid_t renderer = WaitForRenderingChild(pid);
    ASSERT_GT(renderer, 1);
    // The rendering child is stopped first and then the helper, so neither can produce sound or
    // answer; only the 1500 ms watchdog can end the text, well inside the 10-second bound checked
    // below.
    ASSERT_EQ(orvane::testing::SignalProcess(renderer, SIGSTOP), 0);
    ASSERT_EQ(orvane::testing::SignalProcess(pid, SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), SPERR_ENGINE_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    voice_->SetOutput(nullptr, false);
    ExpectNextTextSpeaks();
    // The stopped helper was killed and reaped, not left behind.
    EXPECT_NE(orvane::testing::SignalProcess(pid, 0), 0);
}

TEST_F(RobustnessTest, KilledIdleHelperIsReplacedBeforeTheNextText) {
    ExpectNextTextSpeaks();
    const pid_t pid = OldestHelper();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(orvane::testing::SignalProcess(pid, SIGKILL), 0);
    // The pause lets the kill take effect, so the next text meets a helper that is already dead
    // rather than one dying during the request.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ExpectNextTextSpeaks();
}

TEST_F(RobustnessTest, ATextRightAfterTheIdleHelperDiedNeverFails) {
    ExpectNextTextSpeaks();
    const std::string path = dir_.File("after-kill.wav");
    // Thirty rounds with no pause between kill and render cover the case where the death is
    // noticed only when the text arrives; each round kills whichever helper is oldest then, which
    // is the previous round's replacement.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(orvane::testing::SignalProcess(OldestHelper(), SIGKILL), 0);
        ASSERT_EQ(RenderToFile(voice_.get(), u"Still here.", path), S_OK);
        EXPECT_GT(ReadWav(path).Seconds(), 0.3);
    }
}

// An output that fails its writes a little while after they begin, as a
// sound device does when its server goes away during a preview.
class FailingOutput final : public ISpStreamFormat, public IPcmSink {
  public:
    HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** waveFormat) override {
        return HandOutWaveFormat(kNativePcmFormat, formatId, waveFormat);
    }
    HRESULT Prepare() override { return S_OK; }
    HRESULT BeginText() override { return S_OK; }
    // Every write sleeps 300 ms and then fails, so a text on this output fails only after the next
    // text has been queued behind it.
    HRESULT WriteNative(const std::int16_t*, std::size_t) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return SPERR_AUDIO_DEVICE;
    }
    HRESULT EndText() override { return S_OK; }
    void Purge() override {}
    HRESULT WriteStatus() const override { return S_OK; }
};

// The preview text fails while the save waits behind it; the save must still succeed, and the
// failure is kept for the preview's output.
TEST_F(RobustnessTest, AFailureOnAnotherOutputNeverFailsASave) {
    auto preview = std::make_shared<FailingOutput>();
    ASSERT_EQ(voice_->SetOutput(preview, false), S_OK);
    // Queued before the save and failing while the save waits behind it.
    ASSERT_EQ(voice_->Speak(kShortText, SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    const std::string path = dir_.File("save.wav");
    ASSERT_EQ(RenderToFile(voice_.get(), kShortText, path), S_OK);
    WavContents wav = ReadWav(path);
    ASSERT_TRUE(wav.ok);
    EXPECT_GT(wav.Seconds(), 1.0);
    // Whoever waits on the failed output is told, once.
    ASSERT_EQ(voice_->SetOutput(preview, false), S_OK);
    // The first wait reports the stored failure and the second reports S_OK, so a failure is
    // delivered once.
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), SPERR_AUDIO_DEVICE);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
    // A fresh text on it starts a fresh verdict, failure or not.
    ASSERT_EQ(voice_->Speak(u"", SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
    ASSERT_EQ(voice_->Speak(kShortText, SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), SPERR_AUDIO_DEVICE);
    voice_->SetOutput(nullptr, false);
}

std::u16string Repeat(std::u16string_view piece, int times) {
    std::u16string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::u16string RandomCodePoints(unsigned seed, int count) {
    // A fixed seed makes each crash case the same text on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    // Ranges across scripts: Latin, Greek, Cyrillic, Arabic, Devanagari, Thai,
    // CJK, Hangul, symbols, and beyond the BMP.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x20, 0x7E},     {0xA0, 0x24F},    {0x370, 0x3FF},   {0x400, 0x4FF},
        {0x600, 0x6FF},   {0x900, 0x97F},   {0xE00, 0xE7F},   {0x3000, 0x303F},
        {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0x2000, 0x2BFF}, {0x1F300, 0x1F6FF},
    };
    std::u16string out;
    for (int i = 0; i < count; ++i) {
        const auto& range = ranges[random() % std::size(ranges)];
        char32_t c = range.first + random() % (range.second - range.first + 1);
        // Code points above the BMP are split into a surrogate pair; for 0x1F300, c becomes
        // 0xF300, giving the high unit 0xD800 + 0x3C = 0xD83C and the low unit 0xDC00 + 0x300 =
        // 0xDF00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

struct CrashCase {
    const char* name;
    std::u16string text;
};

// The control_before_letter literal is split after each \x01, because a hex escape takes every hex
// digit after it, so \x01a and \x01b would each become a single other character.
std::vector<CrashCase> CrashCases() {
    return {
        {"suffix_pattern", Repeat(u"s'", 300)},
        {"dotted_abbreviations", Repeat(u"U.S.A.", 200)},
        {"long_dotted_word", Repeat(u"a.b.c.d.e.f.g.h.i.j.", 60)},
        {"control_before_letter",
         u"\x01"
         u"a\x01"
         u"b hello \x01"
         u"Xworld"},
        {"random_code_points_1", RandomCodePoints(1, 600)},
        {"random_code_points_2", RandomCodePoints(2, 600)},
        {"random_code_points_3", RandomCodePoints(3, 600)},
    };
}

// Each text may end in S_OK, a crash or a timeout, but in every case the file must read back and
// the next normal text must speak; at least one crash must happen for the crash path to have run.
TEST_F(RobustnessTest, CrashClassTextsCostOnlyTheirOwnSpeech) {
    int crashes = 0;
    for (const CrashCase& crash : CrashCases()) {
        SCOPED_TRACE(crash.name);
        const std::string path = dir_.File("crash.wav");
        HRESULT status = RenderToFile(voice_.get(), crash.text, path);
        EXPECT_TRUE(status == S_OK || status == SPERR_ENGINE_CRASHED ||
                    status == SPERR_ENGINE_TIMEOUT)
            << StatusMessage(status);
        if (status == SPERR_ENGINE_CRASHED) ++crashes;
        EXPECT_TRUE(ReadWav(path).ok);
        ExpectNextTextSpeaks();
    }
    // eSpeak NG 1.51 does die on some of them: the crash path really ran.
    EXPECT_GE(crashes, 1);
}

// The crashing text sits between two normal ones, and the wait reports the crash because it was
// the one failure in the queue.
TEST_F(RobustnessTest, CrashInTheMiddleOfAQueueFailsOnlyThatText) {
    const std::string path = dir_.File("queue.wav");
    auto stream = BindFile(path, 22);
    ASSERT_TRUE(stream);
    ASSERT_EQ(voice_->SetOutput(stream, true), S_OK);
    const std::u16string crash = Repeat(u"s'", 300);
    ASSERT_EQ(voice_->Speak(kShortText, SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    ASSERT_EQ(voice_->Speak(crash.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    ASSERT_EQ(voice_->Speak(kShortText, SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), SPERR_ENGINE_CRASHED);
    voice_->SetOutput(nullptr, false);
    stream.reset();
    // Both normal texts were rendered around the failed one.
    const std::string single = dir_.File("single.wav");
    ASSERT_EQ(RenderToFile(voice_.get(), kShortText, single), S_OK);
    // (eSpeak NG's length of one text varies by a few samples from run to run.)
    EXPECT_GE(double(ReadWav(path).Frames()), 2 * 0.97 * double(ReadWav(single).Frames()));
}

struct TextCase {
    const char* name;
    std::u16string text;
    bool speaks;  // produces sound
};

// Every awkward text must render with S_OK; texts marked as speaking need a peak above 3000, and
// the empty one must give a file of zero frames.
TEST_F(RobustnessTest, AwkwardTextsSpeakWithoutTrouble) {
    const TextCase cases[] = {
        {"empty", u"", false},
        {"unpaired_high_surrogate", u"hello \xD800 world", true},
        {"unpaired_low_surrogate", u"\xDC00 hello world", true},
        {"control_characters",
         u"one\x02two\x1Bthree\x7F four\x00"
         u"five\ttab\r\nline",
         true},
        {"markup_like", u"<speak><prosody rate=\"x-slow\">tag</prosody></speak>", true},
        {"phoneme_brackets", u"[[h@l'oU]] and [[w3:ld]]", true},
    };
    for (const TextCase& text : cases) {
        SCOPED_TRACE(text.name);
        const std::string path = dir_.File("awkward.wav");
        ASSERT_EQ(RenderToFile(voice_.get(), text.text, path), S_OK);
        WavContents wav = ReadWav(path);
        ASSERT_TRUE(wav.ok);
        if (text.speaks) {
            EXPECT_GT(PeakOf(wav), 3000);
        } else {
            EXPECT_EQ(wav.Frames(), 0u);
        }
    }
}

// If the tags were interpreted, the markup file would last about as long as the plain word; it
// must last more than twice as long.
TEST_F(RobustnessTest, MarkupIsReadOutNotInterpreted) {
    // As markup, this would be one short word; read out, the tags are spoken too.
    const std::string plain = dir_.File("plain.wav");
    const std::string markup = dir_.File("markup.wav");
    ASSERT_EQ(RenderToFile(voice_.get(), u"word", plain), S_OK);
    ASSERT_EQ(RenderToFile(voice_.get(), u"<emphasis level=\"strong\">word</emphasis>", markup),
              S_OK);
    EXPECT_GT(ReadWav(markup).Seconds(), ReadWav(plain).Seconds() * 2);
}

// Control characters become spaces while tab, CR and LF stay, a lone surrogate of either kind is
// replaced, a valid pair becomes one four-byte sequence, and markup passes through unchanged.
TEST(TextCleaning, ReplacesWhatTheEngineMustNotSee) {
    EXPECT_EQ(CleanedUtf8(u"a\x01"
                          u"b"),
              "a b");
    EXPECT_EQ(CleanedUtf8(u"\t\r\n"), "\t\r\n");
    // The length of 3 keeps the embedded NUL; a string made from the bare literal would stop
    // before it.
    EXPECT_EQ(CleanedUtf8(std::u16string(u"x\0y", 3)), "x y");
    EXPECT_EQ(CleanedUtf8(u"\xD800"), "\xEF\xBF\xBD");
    EXPECT_EQ(CleanedUtf8(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(CleanedUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(CleanedUtf8(u"你好"), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(CleanedUtf8(u"<b>&amp;</b>"), "<b>&amp;</b>");
    const std::u16string mixed = u"ab\xD83D\xDE00\xD800你\x05";
    // CleanedUtf8Length must agree with the size of the text actually produced, for a mix of
    // ASCII, a pair, a lone surrogate, a CJK character and a control.
    EXPECT_EQ(CleanedUtf8Length(mixed), CleanedUtf8(mixed).size());
}

TEST(TextCleaning, PiecesNeverSplitASurrogatePair) {
    const std::u16string text =
        u"a\xD83D\xDE00\xD83D\xDE00"
        u"b";
    std::string pieces;
    for (std::size_t position = 0; position < text.size();) {
        std::string piece;
        // Asking for one unit at a time while starting on a high surrogate must still take the
        // whole pair; the loop also relies on each call returning a position past the one it was
        // given.
        position = AppendCleanedUtf8(text, position, 1, &piece);
        pieces += piece;
    }
    EXPECT_EQ(pieces, CleanedUtf8(text));
}

TEST_F(RobustnessTest, TenMegabyteLineQueuesAtOnceAndPurgesQuickly) {
    // 10485760 UTF-16 units, 20 MiB, in one line: Speak must queue it within 2 seconds, and after
    // half a second of rendering the purge must finish within 5.
    const std::u16string huge(10 * 1024 * 1024, u'a');
    auto stream = BindFile(dir_.File("huge.wav"), 22);
    ASSERT_TRUE(stream);
    ASSERT_EQ(voice_->SetOutput(stream, true), S_OK);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(voice_->Speak(huge.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    start = std::chrono::steady_clock::now();
    ASSERT_EQ(voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    voice_->SetOutput(nullptr, false);
    ExpectNextTextSpeaks();
}

TEST_F(RobustnessTest, PurgeStopsAFileRenderAndDropsTheQueue) {
    const std::string path = dir_.File("purged.wav");
    auto stream = StartLongText(path);
    ASSERT_EQ(voice_->Speak(kShortText, SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    ASSERT_EQ(voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    ASSERT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
    std::error_code ignored;
    // The size is taken once the purge has completed; it must be the same 300 ms later, so nothing
    // writes to the file after WaitUntilDone returns.
    const auto size = std::filesystem::file_size(path, ignored);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(std::filesystem::file_size(path, ignored), size);
    voice_->SetOutput(nullptr, false);
    stream.reset();
    // The long text would be well over a minute; the purge cut it short.
    WavContents wav = ReadWav(path);
    ASSERT_TRUE(wav.ok);
    EXPECT_LT(wav.Seconds(), 60.0);
    ExpectNextTextSpeaks();
}

TEST_F(RobustnessTest, PurgeWhileNothingPlays) {
    // A purge with nothing queued succeeds, and so does a second one, and the voice still speaks
    // after both.
    EXPECT_EQ(voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
    EXPECT_EQ(voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    ExpectNextTextSpeaks();
}

TEST_F(RobustnessTest, NullTextWithoutPurgeIsRefused) {
    // A null text is accepted only together with SPF_PURGEBEFORESPEAK, as the purge tests above
    // use it.
    EXPECT_EQ(voice_->Speak(nullptr, SPF_ASYNC | SPF_IS_NOT_XML, nullptr), E_INVALIDARG);
}

TEST_F(RobustnessTest, UnboundFileStreamIsRefusedAsOutput) {
    std::shared_ptr<ISpStream> unbound;
    ASSERT_EQ(CoCreateInstance(SpClass::SpStream, &unbound), S_OK);
    // A stream bound to no file is refused, and the voice's output afterwards is not that stream.
    EXPECT_TRUE(Failed(voice_->SetOutput(unbound, true)));
    std::shared_ptr<ISpStreamFormat> output;
    ASSERT_EQ(voice_->GetOutputStream(&output), S_OK);
    EXPECT_NE(output, unbound);
}

TEST_F(RobustnessTest, FileInAMissingOrUnwritableFolderIsNoOutput) {
    const std::string missing = dir_.File("no/such/folder/out.wav");
    const std::string readOnly = dir_.File("read-only");
    // Mode 0500 lets the owner read and enter the folder but not create files in it; root ignores
    // that, so the second path is tried only for other users.
    ASSERT_EQ(mkdir(readOnly.c_str(), 0500), 0);
    std::vector<std::string> paths = {missing};
    if (geteuid() != 0) paths.push_back(readOnly + "/out.wav");  // root writes anywhere
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        HRESULT status = S_OK;
        auto stream = BindFile(path, 22, &status);
        EXPECT_TRUE(Failed(status));
        EXPECT_FALSE(stream);
        // A failed save leaves the engine speaking as before.
        ExpectNextTextSpeaks();
    }
    // Neither the file nor any part of the missing folder chain may be created by the failed bind.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("no")));
}

TEST(EngineCreation, MissingEspeakDataFailsClearly) {
    TempDir empty;
    ScopedEnvironment data;
    // An empty folder as the data path must make voice creation fail with its own error rather
    // than later at the first text.
    data.Set("ESPEAK_DATA_PATH", empty.Path());
    EngineRuntime runtime;
    std::shared_ptr<ISpVoice> voice;
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), SPERR_ENGINE_DATA_MISSING);
    EXPECT_FALSE(voice);
}

TEST(EngineCreation, MissingHelperFailsClearly) {
    ScopedEnvironment helper;
    // A helper path that does not exist makes creation fail with SPERR_HELPER_NOT_FOUND.
    helper.Set("ORVANE_HELPER", "/nonexistent/orvane-espeak-helper");
    EngineRuntime runtime;
    std::shared_ptr<ISpVoice> voice;
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &voice), SPERR_HELPER_NOT_FOUND);
}

// Helpers of this process still running, seen through /proc.
int LiveChildren() {
    int children = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, comm, state;
        long ppid = 0;
        if (stat >> pid >> comm >> state >> ppid && ppid == getpid()) ++children;
    }
    closedir(proc);
    return children;
}

TEST(EngineShutdown, RuntimeShutdownEndsEveryHelper) {
    {
        EngineRuntime runtime;
        auto first = CreateVoice();
        auto second = CreateVoice();
        ASSERT_TRUE(first && second);
        TempDir dir;
        std::u16string text;
        for (int i = 0; i < 500; ++i) text += u"Work still queued at shutdown. ";
        // Each voice gets its own file and two texts of 500 copies of a 31-character sentence,
        // 15500 characters each, far more than can render before shutdown.
        for (const auto& [voice, file] : {std::pair{first, "x.wav"}, std::pair{second, "y.wav"}}) {
            auto stream = BindFile(dir.File(file), 22);
            ASSERT_TRUE(stream);
            ASSERT_EQ(voice->SetOutput(stream, true), S_OK);
            // Shut down with work queued: the runtime's end must not wait for it.
            ASSERT_EQ(voice->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
            ASSERT_EQ(voice->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
        }
        // Each voice starts its helpers for its first text.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits up to 30 seconds for at least two children, one per voice, before leaving the
        // scope.
        while (LiveChildren() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(LiveChildren(), 2);
    }
    // Leaving the block destroys dir, then the voices, then the runtime, in reverse order of
    // construction; by then every child must be gone although work was still queued.
    EXPECT_EQ(LiveChildren(), 0);
}

TEST_F(RobustnessTest, RateAndVolumeOutOfRangeAreRefused) {
    ASSERT_EQ(voice_->SetRate(3), S_OK);
    ASSERT_EQ(voice_->SetVolume(40), S_OK);
    // Rates beyond -10..10 and volumes beyond 0..100 are refused, and the refusals leave the
    // earlier 3 and 40 in place.
    EXPECT_EQ(voice_->SetRate(11), E_INVALIDARG);
    EXPECT_EQ(voice_->SetRate(-11), E_INVALIDARG);
    EXPECT_EQ(voice_->SetVolume(101), E_INVALIDARG);
    EXPECT_EQ(voice_->SetVolume(65535), E_INVALIDARG);
    std::int32_t rate = 0;
    std::uint16_t volume = 0;
    EXPECT_EQ(voice_->GetRate(&rate), S_OK);
    EXPECT_EQ(voice_->GetVolume(&volume), S_OK);
    EXPECT_EQ(rate, 3);
    EXPECT_EQ(volume, 40);
}

// Rate 10 gives 525, three times 175. From -8 down the checked cases stay at 80 words per minute
// and the stretch makes up the rest: at -10, 175 / 3 is about 58.33, and 58.33 / 80 gives a
// stretch of about 0.729.
TEST(RateMapping, CoversAThirdToTripleTheNormalSpeed) {
    EXPECT_EQ(RateToSpeed(0).wordsPerMinute, 175);
    EXPECT_FLOAT_EQ(RateToSpeed(0).stretch, 1.0f);
    EXPECT_EQ(RateToSpeed(10).wordsPerMinute, 525);
    EXPECT_EQ(RateToSpeed(-7).wordsPerMinute, 81);
    EXPECT_EQ(RateToSpeed(-8).wordsPerMinute, 80);
    // 175 / 3 words per minute: eSpeak NG at 80, slowed down by libsonic.
    EXPECT_EQ(RateToSpeed(-10).wordsPerMinute, 80);
    EXPECT_NEAR(RateToSpeed(-10).stretch, 175.0 / 3 / 80, 1e-4);
    EXPECT_EQ(RateToSpeed(-5).wordsPerMinute, 101);
}

}  // namespace
}  // namespace orvane::espeak::testing
