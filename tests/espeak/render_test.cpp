// The real engine's renders: lengths against the espeak-ng program, rate and
// volume, and every one of the 36 file formats read back with libsndfile.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "tests/espeak/engine_support.h"

namespace orvane::espeak::testing {
namespace {

constexpr char16_t kEnglish[] =
    u"The quick brown fox jumps over the lazy dog. Speech should sound the same every time.";
constexpr char kEnglishUtf8[] =
    "The quick brown fox jumps over the lazy dog. Speech should sound the same every time.";
constexpr char16_t kChinese[] = u"你好，今天的天气很好。我们一起去公园散步吧。";
// What a Mandarin voice is given for it: the front end's reading.
constexpr char kChineseReading[] =
    "ni3 hao3, jin1 tian1 de5 tian1 qi4 hen3 hao3. wo3 men5 yi4 qi3 qu4 gong1 yuan2 san4 bu4 ba5.";

struct Sample {
    const char* name;
    const char16_t* text;
    const char* reading;  // what the espeak-ng program is given for the same speech
    const char16_t* voiceFile;
    const char* voiceIdentifier;
};

const Sample kSamples[] = {
    {"English", kEnglish, kEnglishUtf8, u"en-US", "gmw/en-US"},
    {"Chinese", kChinese, kChineseReading, u"cmn-Latn-pinyin", "sit/cmn-Latn-pinyin"},
};

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        voice_ = CreateVoice();
        ASSERT_TRUE(voice_);
    }

    WavContents Render(const Sample& sample, SPSTREAMFORMAT id = 22) {
        auto token = VoiceToken(sample.voiceFile);
        EXPECT_EQ(voice_->SetVoice(token), S_OK);
        const std::string path = dir_.File("render.wav");
        EXPECT_EQ(RenderToFile(voice_.get(), sample.text, path, id), S_OK);
        return ReadWav(path);
    }

    EngineRuntime runtime_;
    TempDir dir_;
    std::shared_ptr<ISpVoice> voice_;
};

// Every helper renders from the same state as the espeak-ng program, so a
// text of one piece comes out sample for sample as the program writes it (an
// English text as it is, a Chinese one as its reading), the first time and
// every time after (whatever else the helper did).
TEST_F(EngineTest, NativeRenderIsTheEspeakProgramsOwnSampleForSample) {
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        WavContents reference = ReferenceRender(sample.voiceIdentifier, 175, sample.reading, dir_);
        ASSERT_TRUE(reference.ok);
        EXPECT_GT(reference.Seconds(), 1.0);
        for (int round = 0; round < 2; ++round) {
            WavContents ours = Render(sample);
            ASSERT_TRUE(ours.ok);
            EXPECT_EQ(ours.info.samplerate, 22050);
            EXPECT_EQ(ours.info.channels, 1);
            EXPECT_EQ(ours.samples.size(), reference.samples.size()) << "round " << round;
            EXPECT_TRUE(ours.samples == reference.samples) << "round " << round;
        }
    }
}

TEST_F(EngineTest, RateTenTakesAThirdAndMinusTenThreeTimesTheNormalDuration) {
    const Sample& sample = kSamples[0];
    const double normal = Render(sample).Seconds();
    ASSERT_GT(normal, 1.0);
    ASSERT_EQ(voice_->SetRate(10), S_OK);
    const double fast = Render(sample).Seconds();
    ASSERT_EQ(voice_->SetRate(-10), S_OK);
    const double slow = Render(sample).Seconds();
    EXPECT_NEAR(fast, normal / 3, normal / 3 * 0.10);
    EXPECT_NEAR(slow, normal * 3, normal * 3 * 0.10);
}

TEST_F(EngineTest, EachRateStepSpeedsSpeechUp) {
    const Sample& sample = kSamples[0];
    double previous = 1e9;
    for (std::int32_t rate : {-10, -7, -3, 0, 4, 8, 10}) {
        ASSERT_EQ(voice_->SetRate(rate), S_OK);
        const double seconds = Render(sample).Seconds();
        EXPECT_LT(seconds, previous) << "rate " << rate;
        previous = seconds;
    }
}

TEST_F(EngineTest, VolumeFiftyHalvesThePeak) {
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        ASSERT_EQ(voice_->SetVolume(100), S_OK);
        WavContents full = Render(sample);
        ASSERT_EQ(voice_->SetVolume(50), S_OK);
        WavContents half = Render(sample);
        ASSERT_GT(PeakOf(full), 3000);
        EXPECT_NEAR(PeakOf(half), PeakOf(full) / 2, PeakOf(full) / 2 * 0.03);
        ASSERT_EQ(voice_->SetVolume(0), S_OK);
        EXPECT_EQ(PeakOf(Render(sample)), 0);
    }
}

// The status query while a long text renders into a file: the characters
// rendered rise to all of those queued, and a purge starts the count afresh.
TEST_F(EngineTest, StatusCountsTheCharactersRenderedOfThoseQueued) {
    std::u16string text;
    for (int i = 0; i < 60; ++i) text += kEnglish;
    auto stream = BindFile(dir_.File("status.wav"), 22);
    ASSERT_TRUE(stream);
    ASSERT_EQ(voice_->SetOutput(stream, true), S_OK);
    ASSERT_EQ(voice_->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    std::vector<std::uint64_t> rendered;
    SPVOICESTATUS status;
    do {
        ASSERT_EQ(voice_->GetStatus(&status), S_OK);
        EXPECT_EQ(status.ullCharsQueued, text.size());
        EXPECT_LE(status.ullCharsRendered, status.ullCharsQueued);
        rendered.push_back(status.ullCharsRendered);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (status.dwRunningState != SPRS_DONE);
    EXPECT_TRUE(std::is_sorted(rendered.begin(), rendered.end()));
    EXPECT_EQ(rendered.back(), text.size());
    // Seen part-way, not only at the ends.
    EXPECT_TRUE(std::any_of(rendered.begin(), rendered.end(), [&](std::uint64_t n) {
        return n > text.size() / 10 && n < text.size() * 9 / 10;
    }));
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);

    ASSERT_EQ(voice_->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    ASSERT_EQ(voice_->GetStatus(&status), S_OK);
    EXPECT_EQ(status.ullCharsQueued, text.size());
    ASSERT_EQ(voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    voice_->WaitUntilDone(INFINITE_WAIT);
    ASSERT_EQ(voice_->GetStatus(&status), S_OK);
    EXPECT_EQ(status.dwRunningState, SPRS_DONE);
    EXPECT_EQ(status.ullCharsQueued, 0u);
    EXPECT_EQ(status.ullCharsRendered, 0u);
    voice_->SetOutput(nullptr, false);
}

// One render per sample at the native format, shared by the 72 format cases.
const WavContents& NativeRender(const Sample& sample) {
    static std::map<std::string, WavContents> cache;
    auto found = cache.find(sample.name);
    if (found != cache.end()) return found->second;
    EngineRuntime runtime;
    TempDir dir;
    auto voice = CreateVoice();
    voice->SetVoice(VoiceToken(sample.voiceFile));
    const std::string path = dir.File("native.wav");
    EXPECT_EQ(RenderToFile(voice.get(), sample.text, path), S_OK);
    return cache[sample.name] = ReadWav(path);
}

class FormatTest : public ::testing::TestWithParam<std::tuple<int, SPSTREAMFORMAT>> {};

TEST_P(FormatTest, RendersExactlyTheFormatWithTheNativeDuration) {
    const Sample& sample = kSamples[std::get<0>(GetParam())];
    const SPSTREAMFORMAT id = std::get<1>(GetParam());
    const WAVEFORMATEX expected = WaveFormatOfCatalogueId(id);
    const WavContents& native = NativeRender(sample);
    ASSERT_TRUE(native.ok);

    EngineRuntime runtime;
    TempDir dir;
    auto voice = CreateVoice();
    ASSERT_EQ(voice->SetVoice(VoiceToken(sample.voiceFile)), S_OK);
    const std::string path = dir.File("format.wav");
    ASSERT_EQ(RenderToFile(voice.get(), sample.text, path, id), S_OK);

    WavContents wav = ReadWav(path);
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(wav.info.format & SF_FORMAT_SUBMASK,
              expected.wBitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    EXPECT_EQ(wav.info.samplerate, static_cast<int>(expected.nSamplesPerSec));
    EXPECT_EQ(wav.info.channels, expected.nChannels);
    EXPECT_NEAR(wav.Seconds(), native.Seconds(), native.Seconds() * 0.05);
    // Real speech, not silence: its level is close to the native render's.
    EXPECT_GT(Rms(wav), Rms(native) * 0.7);
    if (expected.nChannels == 2) {
        EXPECT_EQ(wav.Channel(0), wav.Channel(1));
    }
}

std::string FormatName(const ::testing::TestParamInfo<FormatTest::ParamType>& info) {
    return std::string(kSamples[std::get<0>(info.param)].name) + "_" +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatTest,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Range(kFirstCatalogueId,
                                                             kLastCatalogueId + 1)),
                         FormatName);

}  // namespace
}  // namespace orvane::espeak::testing
