// One suite of engine behaviour the window relies on, run against the
// scripted engine and the eSpeak NG engine alike: whatever the window's
// tests prove with the scripted one must also hold for the real one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "speech/class_factory.h"
#include "speech/espeak/register.h"
#include "speech/format_catalogue.h"
#include "speech/speech_engine.h"
#include "speech/task_allocator.h"
#include "tests/espeak/engine_support.h"
#include "tests/support/scripted_engine.h"

namespace orvane::conformance {
namespace {

using espeak::testing::TempDir;

// Puts one engine's classes into the class factory for the life of a test.
class EngineUnderTest {
  public:
    virtual ~EngineUnderTest() = default;
};

// Two voices, each with values named 804 and 409 and a default description, so the tests for
// voices and descriptions have at least two tokens; voice 0 starts as the selected one.
class ScriptedUnderTest final : public EngineUnderTest {
  public:
    ScriptedUnderTest() {
        CoInitialize();
        engine_.AddVoice({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\A",
                          {{u"804", u"中文"}, {u"409", u"Chinese"}},
                          u"Chinese"});
        engine_.AddVoice({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\Tokens\\B",
                          {{u"804", u"英语"}, {u"409", u"English"}},
                          u"English"});
        engine_.SetInitialVoice(0);
        // The registration is a member, so it lasts exactly as long as this object.
        registration_ = engine_.Register();
    }
    // The members, registration_ included, are destroyed after this body runs, so after
    // CoUninitialize.
    ~ScriptedUnderTest() override { CoUninitialize(); }

  private:
    scripted::ScriptedEngine engine_;
    scripted::ScriptedEngine::Registration registration_;
};

class EspeakUnderTest final : public EngineUnderTest {
  public:
    // The eSpeak NG classes are registered after initializing, in the same order as the scripted
    // set-up.
    EspeakUnderTest() {
        CoInitialize();
        espeak::RegisterEngineClasses();
    }
    ~EspeakUnderTest() override { CoUninitialize(); }
};

// name labels the instances in test names; make builds a fresh engine for each test.
struct EngineKind {
    const char* name;
    std::function<std::unique_ptr<EngineUnderTest>()> make;
};

class Conformance : public ::testing::TestWithParam<EngineKind> {
  protected:
    void SetUp() override {
        // The engine comes first so its classes are already in the factory when the voice is
        // created.
        engine_ = GetParam().make();
        ASSERT_EQ(CoCreateInstance(SpClass::SpVoice, &voice_), S_OK);
    }
    void TearDown() override {
        // Reverse order: the voice is released while its engine is still registered and
        // initialized.
        voice_.reset();
        engine_.reset();
    }

    // EXPECT is used rather than ASSERT because gtest's ASSERT macros work only in functions
    // returning void; if there is no category or enumerator, an empty list comes back.
    std::vector<std::shared_ptr<ISpObjectToken>> Voices() {
        std::vector<std::shared_ptr<ISpObjectToken>> tokens;
        std::shared_ptr<ISpObjectTokenCategory> category;
        EXPECT_EQ(CoCreateInstance(SpClass::SpObjectTokenCategory, &category), S_OK);
        if (!category) return tokens;
        EXPECT_EQ(category->SetId(SPCAT_VOICES, false), S_OK);
        std::shared_ptr<IEnumSpObjectTokens> enumerator;
        EXPECT_EQ(category->EnumTokens(nullptr, nullptr, &enumerator), S_OK);
        if (!enumerator) return tokens;
        // Reused on each round; every S_OK replaces it with the next voice, which is then copied
        // into the list.
        std::shared_ptr<ISpObjectToken> token;
        while (enumerator->Next(1, &token, nullptr) == S_OK) tokens.push_back(token);
        return tokens;
    }

    // Returns a stream that writes out.wav in the test's directory, in the format with the given
    // id and with every event enabled.
    std::shared_ptr<ISpStream> BoundFile(SPSTREAMFORMAT id) {
        std::shared_ptr<ISpStream> stream;
        EXPECT_EQ(CoCreateInstance(SpClass::SpStream, &stream), S_OK);
        StreamFormat format;
        EXPECT_EQ(FormatFromId(id, &format), S_OK);
        if (!stream) return nullptr;
        EXPECT_EQ(stream->BindToFile(dir_.File("out.wav"), SPFM_CREATE_ALWAYS, &format.FormatId(),
                                     format.WaveFormat(), SPFEI_ALL_EVENTS),
                  S_OK);
        return stream;
    }

    // -1 stands for any failure, so comparing it with 22 or 39 fails the check instead of
    // crashing.
    SPSTREAMFORMAT OutputFormatId() {
        std::shared_ptr<ISpStreamFormat> output;
        if (voice_->GetOutputStream(&output) != S_OK) return -1;
        StreamFormat format;
        if (Failed(FormatFromStream(output.get(), &format))) return -1;
        return IdFromFormat(format);
    }

    TempDir dir_;
    std::unique_ptr<EngineUnderTest> engine_;
    std::shared_ptr<ISpVoice> voice_;
};

TEST_P(Conformance, StartsAtNormalRateAndFullVolume) {
    // The starting values differ from the expected ones, so a getter that writes nothing is
    // caught.
    std::int32_t rate = 99;
    std::uint16_t volume = 0;
    EXPECT_EQ(voice_->GetRate(&rate), S_OK);
    EXPECT_EQ(voice_->GetVolume(&volume), S_OK);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(volume, 100);
}

TEST_P(Conformance, RateTakesMinusTenToTenOnly) {
    const struct {
        std::int32_t rate;
        HRESULT status;
    } cases[] = {{-10, S_OK},         {10, S_OK},         {0, S_OK},
                 {-11, E_INVALIDARG}, {11, E_INVALIDARG}, {INT32_MIN, E_INVALIDARG}};
    for (const auto& c : cases) {
        // Rate 5 is restored before each case so a refused value shows: -11 gives E_INVALIDARG,
        // and the rate still reads 5 afterwards.
        ASSERT_EQ(voice_->SetRate(5), S_OK);
        EXPECT_EQ(voice_->SetRate(c.rate), c.status) << c.rate;
        std::int32_t rate = 0;
        ASSERT_EQ(voice_->GetRate(&rate), S_OK);
        EXPECT_EQ(rate, c.status == S_OK ? c.rate : 5);
    }
}

TEST_P(Conformance, VolumeTakesZeroToHundredOnly) {
    const struct {
        std::uint16_t volume;
        HRESULT status;
    } cases[] = {{0, S_OK}, {100, S_OK}, {50, S_OK}, {101, E_INVALIDARG}, {65535, E_INVALIDARG}};
    for (const auto& c : cases) {
        // Same scheme with 7: 101 is refused and the volume still reads 7; 65535 is the largest
        // value the type can hold.
        ASSERT_EQ(voice_->SetVolume(7), S_OK);
        EXPECT_EQ(voice_->SetVolume(c.volume), c.status) << c.volume;
        std::uint16_t volume = 0;
        ASSERT_EQ(voice_->GetVolume(&volume), S_OK);
        EXPECT_EQ(volume, c.status == S_OK ? c.volume : 7);
    }
}

TEST_P(Conformance, AcceptsInterestInEveryEvent) {
    EXPECT_EQ(voice_->SetInterest(SPFEI_ALL_TTS_EVENTS, SPFEI_ALL_TTS_EVENTS), S_OK);
}

TEST_P(Conformance, QueuedTextsAreAllDoneAfterTheWait) {
    // Speech goes to a file, so no sound device is needed.
    auto stream = BoundFile(22);
    ASSERT_EQ(voice_->SetOutput(stream, true), S_OK);
    EXPECT_EQ(voice_->Speak(u"First text.", SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    EXPECT_EQ(voice_->Speak(u"Second text.", SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    // An empty text is queued too, and it must not stop WaitUntilDone from returning.
    EXPECT_EQ(voice_->Speak(u"", SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    EXPECT_EQ(voice_->Resume(), S_OK);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
    // The voice goes back to its default output before the fixture tears down.
    EXPECT_EQ(voice_->SetOutput(nullptr, false), S_OK);
}

TEST_P(Conformance, PurgeWithoutTextSucceedsWhetherOrNotAnythingPlays) {
    // Purged first with nothing queued and the default output, then again right after a text is
    // queued asynchronously.
    EXPECT_EQ(voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    auto stream = BoundFile(22);
    ASSERT_EQ(voice_->SetOutput(stream, true), S_OK);
    ASSERT_EQ(voice_->Speak(u"Some text to drop.", SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    EXPECT_EQ(voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    EXPECT_EQ(voice_->WaitUntilDone(INFINITE_WAIT), S_OK);
}

TEST_P(Conformance, NullTextWithoutPurgeFails) {
    // With only the async flags and no purge, a null text must be refused.
    EXPECT_TRUE(Failed(voice_->Speak(nullptr, SPF_ASYNC | SPF_IS_NOT_XML, nullptr)));
}

TEST_P(Conformance, GetVoiceGivesBackTheVeryTokenSet) {
    auto voices = Voices();
    ASSERT_GE(voices.size(), 2u);
    // voices[1] goes first, so the second SetVoice really changes the voice.
    for (auto& token : {voices[1], voices[0]}) {
        ASSERT_EQ(voice_->SetVoice(token), S_OK);
        std::shared_ptr<ISpObjectToken> current;
        ASSERT_EQ(voice_->GetVoice(&current), S_OK);
        // Pointer identity, which ChangeVoice relies on to skip setting the same voice twice.
        EXPECT_EQ(current, token);
    }
    // A null voice must be accepted too, since ChangeVoice sends it when nothing is selected.
    EXPECT_EQ(voice_->SetVoice(nullptr), S_OK);
}

TEST_P(Conformance, EveryVoiceHasADescription) {
    for (auto& token : Voices()) {
        // These are the value names GetDescription builds for the ids 0x0804 and 0x0409.
        for (const char16_t* name : {u"804", u"409"}) {
            char16_t* value = nullptr;
            ASSERT_EQ(token->GetStringValue(name, &value), S_OK);
            // Ownership is taken at once, so the block is freed even when the check below fails.
            TaskMemPtr<char16_t> owned(value);
            EXPECT_NE(value[0], u'\0');
        }
    }
}

// Id 22 is what the default output must read as for both engines.
TEST_P(Conformance, DefaultOutputReadsAsNativeFormat) { EXPECT_EQ(OutputFormatId(), 22); }

TEST_P(Conformance, OutputSwitchesToTheStreamAndBack) {
    auto stream = BoundFile(39);
    ASSERT_EQ(voice_->SetOutput(stream, true), S_OK);
    std::shared_ptr<ISpStreamFormat> output;
    ASSERT_EQ(voice_->GetOutputStream(&output), S_OK);
    // The voice must give back the very stream object it was given.
    EXPECT_EQ(output, stream);
    EXPECT_EQ(OutputFormatId(), 39);
    // A null output returns the voice to the default, which reads as 22 again.
    ASSERT_EQ(voice_->SetOutput(nullptr, false), S_OK);
    EXPECT_EQ(OutputFormatId(), 22);
}

TEST_P(Conformance, UnboundStreamIsNoOutput) {
    std::shared_ptr<ISpStream> stream;
    ASSERT_EQ(CoCreateInstance(SpClass::SpStream, &stream), S_OK);
    // A stream never bound to a file is refused, and the default output stays in place.
    EXPECT_TRUE(Failed(voice_->SetOutput(stream, true)));
    EXPECT_EQ(OutputFormatId(), 22);
}

TEST_P(Conformance, AudioOutputCategoryNamesADefaultToken) {
    std::shared_ptr<ISpObjectTokenCategory> category;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectTokenCategory, &category), S_OK);
    // true lets SetId create the category if it does not exist yet.
    ASSERT_EQ(category->SetId(SPCAT_AUDIOOUT, true), S_OK);
    char16_t* id = nullptr;
    ASSERT_EQ(category->GetDefaultTokenId(&id), S_OK);
    TaskMemPtr<char16_t> owned(id);
    std::shared_ptr<ISpObjectToken> token;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectToken, &token), S_OK);
    // The default token id must be one that SetId accepts for a token.
    EXPECT_EQ(token->SetId(nullptr, id, false), S_OK);
}

// The last argument names each instance after EngineKind::name, giving names such as
// Engines/Conformance.X/Scripted.
INSTANTIATE_TEST_SUITE_P(
    Engines, Conformance,
    ::testing::Values(EngineKind{"Scripted", [] { return std::make_unique<ScriptedUnderTest>(); }},
                      EngineKind{"Espeak", [] { return std::make_unique<EspeakUnderTest>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::conformance
