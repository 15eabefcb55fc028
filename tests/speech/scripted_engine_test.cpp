/*
 * Checks the scripted speech engine that the other tests drive. It covers statuses scripted per
 * named call, and the call log with its formatted arguments and statuses. It also covers the state
 * that scripted voices, streams, audio devices and tokens keep, and the guard that registers the
 * engine's classes with the factory. The fixture registers the engine and adds two voices, zeta
 * then alpha, before creating one voice. Tests call that voice directly or go through
 * CoCreateInstance, then compare the engine's records with what they did. Scripts are keyed by the
 * logged call name, so the name strings here must match the log exactly.
 */
#include "tests/support/scripted_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/class_factory.h"
#include "speech/format_catalogue.h"
#include "speech/task_allocator.h"

namespace orvane {
namespace {

using scripted::OutputKind;
using scripted::ScriptedEngine;
using Names = std::vector<std::string>;

class ScriptedEngineTest : public ::testing::Test {
  protected:
    // AddVoice order matters. The voice created next starts on the first voice added (zeta), and
    // token enumeration returns voices in this order, as the tests below rely on.
    ScriptedEngineTest() {
        engine.AddVoice({u"zeta", {{u"409", u"Zeta"}}, u"zeta"});
        engine.AddVoice({u"alpha", {{u"409", u"Alpha"}}, u"alpha"});
        voice = engine.NewVoice();
    }

    // Calls SetRate with an in-range value, so any status other than S_OK comes from the script.
    // It returns each status in call order.
    std::vector<HRESULT> RateStatuses(int calls) {
        std::vector<HRESULT> statuses;
        for (int i = 0; i < calls; ++i) statuses.push_back(voice->SetRate(1));
        return statuses;
    }

    ScriptedEngine engine;
    // Declared after engine, so it is built after the engine and destroyed before it. The guard
    // therefore removes the classes while the engine still exists.
    ScriptedEngine::Registration registration = engine.Register();
    // Set in the constructor body; a test may rebind it to a voice of another engine.
    std::shared_ptr<scripted::ScriptedVoice> voice;
};

TEST_F(ScriptedEngineTest, ScriptsStatusesForOneCallOrFromOneCallOn) {
    // Call counts start at 1, so only the second SetRate fails and calls 1, 3 and 4 succeed.
    engine.SetStatusOnCall("SpVoice.SetRate", 2, E_FAIL);
    EXPECT_EQ(RateStatuses(4), (std::vector<HRESULT>{S_OK, E_FAIL, S_OK, S_OK}));

    // A fresh engine has its own call counters, so rebinding voice to it restarts the count that
    // the next script uses.
    ScriptedEngine other;
    voice = other.NewVoice();
    // From call 3 on, every call fails: out of four calls, the last two.
    other.SetStatusFromCall("SpVoice.SetRate", 3, E_OUTOFMEMORY);
    EXPECT_EQ(RateStatuses(4), (std::vector<HRESULT>{S_OK, S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY}));

    ScriptedEngine every;
    voice = every.NewVoice();
    // SetStatus scripts every call. ClearStatuses drops all scripts, so the next call returns S_OK
    // again.
    every.SetStatus("SpVoice.SetRate", E_FAIL);
    EXPECT_EQ(RateStatuses(2), (std::vector<HRESULT>{E_FAIL, E_FAIL}));
    every.ClearStatuses();
    EXPECT_EQ(RateStatuses(1), (std::vector<HRESULT>{S_OK}));
}

TEST_F(ScriptedEngineTest, AScriptedFailureDoesNothingAndAScriptedSuccessStillWorks) {
    // A scripted failure is returned before the setter changes anything, so volume stays at its
    // starting value of 100. S_FALSE counts as success, so the second call still stores 40.
    engine.SetStatusOnCall("SpVoice.SetVolume", 1, E_FAIL);
    engine.SetStatusOnCall("SpVoice.SetVolume", 2, S_FALSE);
    EXPECT_EQ(voice->SetVolume(40), E_FAIL);
    EXPECT_EQ(voice->Volume(), 100);
    EXPECT_EQ(voice->SetVolume(40), S_FALSE);
    EXPECT_EQ(voice->Volume(), 40);
}

TEST_F(ScriptedEngineTest, RecordsEveryCallInOrderWithArgumentsAndStatus) {
    // Scripting WaitUntilDone only changes its status; the call is still logged, with that status.
    engine.SetStatus("SpVoice.WaitUntilDone", SPERR_FILE_WRITE);
    ASSERT_EQ(voice->Speak(u"你好 world", SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    ASSERT_EQ(voice->SetInterest(SPFEI_ALL_TTS_EVENTS, SPFEI_ALL_TTS_EVENTS), S_OK);
    EXPECT_EQ(voice->WaitUntilDone(INFINITE_WAIT), SPERR_FILE_WRITE);

    const auto calls = engine.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Name(), "SpVoice.Speak");
    // Text is quoted and the flags are logged in hex, so SPF_ASYNC | SPF_IS_NOT_XML shows as 0x11.
    EXPECT_EQ(calls[0].args, "\"你好 world\", flags=0x11");
    EXPECT_EQ(calls[0].instance, voice->Instance());
    // Both interest masks are logged as the hex of SPFEI_ALL_TTS_EVENTS, and INFINITE_WAIT below
    // logs as 0xffffffff.
    EXPECT_EQ(calls[1].args, "0x24000fffe, 0x24000fffe");
    EXPECT_EQ(calls[2].args, "0xffffffff");
    EXPECT_EQ(calls[2].status, SPERR_FILE_WRITE);
    // SetInterest returned S_OK, so the voice keeps the mask it was given.
    EXPECT_EQ(voice->EventInterest(), SPFEI_ALL_TTS_EVENTS);
}

TEST_F(ScriptedEngineTest, ChecksRateAndVolumeRanges) {
    // Rates -10 to 10 are accepted and -11 and 11 are refused. Each refusal must leave the
    // previous rate, so the check compares with the value read before the call. The last case
    // leaves the rate at 3, which is read back below.
    const struct {
        std::int32_t rate;
        HRESULT status;
    } rates[] = {{-11, E_INVALIDARG}, {-10, S_OK}, {10, S_OK}, {11, E_INVALIDARG}, {3, S_OK}};
    for (const auto& c : rates) {
        const std::int32_t before = voice->Rate();
        EXPECT_EQ(voice->SetRate(c.rate), c.status) << c.rate;
        EXPECT_EQ(voice->Rate(), c.status == S_OK ? c.rate : before);
    }
    // Volume accepts 0 to 100, and 101 and 65535 are refused. The last accepted value, 100, is
    // what GetVolume reports below.
    const struct {
        std::uint16_t volume;
        HRESULT status;
    } volumes[] = {{101, E_INVALIDARG}, {0, S_OK}, {100, S_OK}, {65535, E_INVALIDARG}};
    for (const auto& c : volumes) {
        const std::uint16_t before = voice->Volume();
        EXPECT_EQ(voice->SetVolume(c.volume), c.status) << c.volume;
        EXPECT_EQ(voice->Volume(), c.status == S_OK ? c.volume : before);
    }
    // GetRate and GetVolume report the same stored values that Rate() and Volume() read.
    std::int32_t rate = 0;
    std::uint16_t volume = 0;
    EXPECT_EQ(voice->GetRate(&rate), S_OK);
    EXPECT_EQ(voice->GetVolume(&volume), S_OK);
    EXPECT_EQ(rate, 3);
    EXPECT_EQ(volume, 100);
}

TEST_F(ScriptedEngineTest, KeepsSpokenTextsPurgesAndTheOutputTheyWentTo) {
    // A stream must be bound before SetOutput accepts it (see TracksTheOutputByIdentity). Format
    // 22 is the default 22050 Hz 16-bit mono format.
    auto stream = engine.NewStream();
    StreamFormat format;
    ASSERT_EQ(FormatFromId(22, &format), S_OK);
    // Spoken before any SetOutput, so it is recorded against the default output.
    ASSERT_EQ(voice->Speak(u"one", 0x11, nullptr), S_OK);
    ASSERT_EQ(stream->BindToFile("/tmp/a.wav", SPFM_CREATE_ALWAYS, &format.FormatId(),
                                 format.WaveFormat(), SPFEI_ALL_EVENTS),
              S_OK);
    ASSERT_EQ(voice->SetOutput(stream, true), S_OK);
    ASSERT_EQ(voice->Speak(u"two", 0x11, nullptr), S_OK);
    // Both texts were spoken with the same 0x11 flags as the SPF_ASYNC | SPF_IS_NOT_XML call
    // above, and both are still queued.
    EXPECT_EQ(voice->PendingTexts(), 2u);
    // A null text with SPF_PURGEBEFORESPEAK only purges. The queue empties and PurgeCount goes to
    // 1, while the record of spoken texts keeps both.
    ASSERT_EQ(voice->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr), S_OK);
    EXPECT_EQ(voice->PendingTexts(), 0u);

    const auto spoken = voice->SpokenTexts();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[0].text, u"one");
    EXPECT_EQ(spoken[0].output, OutputKind::Default);
    EXPECT_EQ(spoken[1].text, u"two");
    EXPECT_EQ(spoken[1].output, OutputKind::FileStream);
    EXPECT_EQ(spoken[1].outputInstance, stream->Instance());
    EXPECT_EQ(voice->PurgeCount(), 1);
    // A null text without the purge flag is refused with E_POINTER.
    EXPECT_EQ(voice->Speak(nullptr, 0, nullptr), E_POINTER);
}

TEST_F(ScriptedEngineTest, TracksTheOutputByIdentity) {
    std::shared_ptr<ISpStreamFormat> first;
    std::shared_ptr<ISpStreamFormat> second;
    // Two queries of the default output return the same object, so outputs can be compared by
    // pointer.
    ASSERT_EQ(voice->GetOutputStream(&first), S_OK);
    ASSERT_EQ(voice->GetOutputStream(&second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(voice->CurrentOutputKind(), OutputKind::Default);
    StreamFormat format;
    ASSERT_EQ(FormatFromStream(first.get(), &format), S_OK);
    EXPECT_EQ(IdFromFormat(format), 22);  // 22050 Hz 16-bit mono unless configured

    auto unbound = engine.NewStream();
    // A stream with no file bound is refused with SPERR_UNINITIALIZED. CurrentOutput stays null,
    // which is how the default output reads.
    EXPECT_EQ(voice->SetOutput(unbound, true), SPERR_UNINITIALIZED);
    EXPECT_EQ(voice->CurrentOutput(), nullptr);

    auto device = engine.NewAudio();
    ASSERT_EQ(voice->SetOutput(device, true), S_OK);
    EXPECT_EQ(voice->CurrentOutput(), device);
    EXPECT_EQ(voice->CurrentOutputKind(), OutputKind::AudioDevice);
    std::shared_ptr<ISpStreamFormat> current;
    ASSERT_EQ(voice->GetOutputStream(&current), S_OK);
    EXPECT_EQ(current, device);
    // The log names the output by its label, followed by the allowFormatChanges flag.
    EXPECT_EQ(engine.CallsTo("SpVoice.SetOutput").back().args,
              device->Label() + ", allowFormatChanges=true");

    // A null output switches back to the default and is logged as default.
    ASSERT_EQ(voice->SetOutput(nullptr, true), S_OK);
    EXPECT_EQ(voice->CurrentOutputKind(), OutputKind::Default);
    EXPECT_EQ(engine.CallsTo("SpVoice.SetOutput").back().args, "default, allowFormatChanges=true");
}

TEST_F(ScriptedEngineTest, OpensTheDefaultAudioOutputThroughItsToken) {
    std::shared_ptr<ISpObjectTokenCategory> category;
    // Goes through the registered factory, not the engine's helpers: first the category's default
    // token id, then a token opened with that id.
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectTokenCategory, &category), S_OK);
    ASSERT_EQ(category->SetId(SPCAT_AUDIOOUT, true), S_OK);
    char16_t* rawId = nullptr;
    ASSERT_EQ(category->GetDefaultTokenId(&rawId), S_OK);
    // TaskMemPtr takes ownership of the id string the category allocated and frees it when the
    // test ends.
    TaskMemPtr<char16_t> id(rawId);

    std::shared_ptr<ISpObjectToken> token;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectToken, &token), S_OK);
    ASSERT_EQ(token->SetId(nullptr, id.get(), false), S_OK);
    std::shared_ptr<ISpAudio> audio;
    ASSERT_EQ(token->CreateInstance(&audio), S_OK);
    // The token's CreateInstance hands back the engine's first audio device object itself.
    EXPECT_EQ(audio, engine.AudioDevice(0));

    StreamFormat format;
    ASSERT_EQ(FormatFromId(39, &format), S_OK);
    EXPECT_EQ(audio->SetFormat(format.FormatId(), format.WaveFormat()), S_OK);
    // A text format with no wave format is refused with E_INVALIDARG. FormatSettings still records
    // the attempt with its status, which gives two entries.
    EXPECT_EQ(audio->SetFormat(SPDFID_Text, nullptr), E_INVALIDARG);
    const auto settings = engine.FormatSettings();
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[0].status, S_OK);
    EXPECT_EQ(IdFromFormat(settings[0].formatId, &*settings[0].waveFormat), 39);
    EXPECT_EQ(settings[1].status, E_INVALIDARG);
    // The device now reads back in the format it took.
    StreamFormat back;
    ASSERT_EQ(FormatFromStream(audio.get(), &back), S_OK);
    EXPECT_EQ(IdFromFormat(back), 39);
}

TEST_F(ScriptedEngineTest, HasNoAudioObjectWithoutADevice) {
    // With no device, a token for the default audio output path still accepts its id. Creating the
    // audio object then fails and leaves the output null, and speaking fails too.
    engine.SetAudioDeviceAvailable(false);
    auto token = engine.NewToken();
    ASSERT_EQ(token->SetId(nullptr,
                           u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\AudioOutput"
                           u"\\TokenEnums\\Default",
                           false),
              S_OK);
    std::shared_ptr<ISpAudio> audio;
    EXPECT_TRUE(Failed(token->CreateInstance(&audio)));
    EXPECT_EQ(audio, nullptr);
    EXPECT_TRUE(Failed(voice->Speak(u"x", 0x11, nullptr)));

    auto voiceToken = engine.NewToken();
    ASSERT_EQ(voiceToken->SetId(nullptr, u"alpha", false), S_OK);
    // A voice token has no audio interface. An id with no token behind it is refused at SetId with
    // SPERR_NOT_FOUND.
    EXPECT_EQ(voiceToken->CreateInstance(&audio), E_NOINTERFACE);
    EXPECT_EQ(engine.NewToken()->SetId(nullptr, u"nobody", false), SPERR_NOT_FOUND);
}

TEST_F(ScriptedEngineTest, RecordsFileBindings) {
    std::shared_ptr<ISpStream> stream;
    ASSERT_EQ(CoCreateInstance(SpClass::SpStream, &stream), S_OK);
    StreamFormat format;
    // Format 5 appears in the log below as 8000Hz 8bit 2ch.
    ASSERT_EQ(FormatFromId(5, &format), S_OK);
    ASSERT_EQ(stream->BindToFile("/tmp/out.wav", SPFM_CREATE_ALWAYS, &format.FormatId(),
                                 format.WaveFormat(), SPFEI_ALL_EVENTS),
              S_OK);
    // Each binding keeps the path, mode, format id, wave format and event mask as they were
    // passed.
    const auto bindings = engine.FileBindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].path, "/tmp/out.wav");
    EXPECT_EQ(bindings[0].mode, SPFM_CREATE_ALWAYS);
    EXPECT_EQ(bindings[0].formatId, SPDFID_WaveFormatEx);
    ASSERT_TRUE(bindings[0].waveFormat.has_value());
    EXPECT_EQ(IdFromFormat(bindings[0].formatId, &*bindings[0].waveFormat), 5);
    EXPECT_EQ(bindings[0].eventInterest, SPFEI_ALL_EVENTS);
    // A stream created through the factory becomes the engine's stream 0.
    EXPECT_EQ(engine.Stream(0), stream);
    // SPFM_CREATE_ALWAYS logs as mode=3, and the event mask is logged in hex.
    EXPECT_EQ(engine.CallsTo("SpStream.BindToFile")[0].args,
              "\"/tmp/out.wav\", mode=3, 8000Hz 8bit 2ch, events=0xefffffffffffffff");
}

TEST_F(ScriptedEngineTest, CreationThroughTheFactoryIsRecordedAndCanFail) {
    // Only the first creation fails, and it leaves the output null. The failed call is still
    // logged, so the log holds two Create entries, and the second carries the new voice's
    // instance.
    engine.SetStatusOnCall("SpVoice.Create", 1, E_OUTOFMEMORY);
    std::shared_ptr<ISpVoice> created;
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &created), E_OUTOFMEMORY);
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(CoCreateInstance(SpClass::SpVoice, &created), S_OK);
    EXPECT_EQ(engine.LastVoice(), created);
    EXPECT_EQ(engine.CallNames(), (Names{"SpVoice.Create", "SpVoice.Create"}));
    EXPECT_EQ(engine.Calls()[1].instance, engine.LastVoice()->Instance());
}

TEST_F(ScriptedEngineTest, StartsOnItsFirstVoiceAndHandsOutFreshTokensPerEnumeration) {
    // The voice starts on the first voice added (zeta), not on the first in sorted order.
    auto initial = voice->CurrentVoice();
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(dynamic_cast<scripted::ScriptedToken&>(*initial).TokenId(), u"zeta");

    auto category = engine.NewCategory();
    ASSERT_EQ(category->SetId(SPCAT_VOICES, false), S_OK);
    std::shared_ptr<IEnumSpObjectTokens> first;
    std::shared_ptr<IEnumSpObjectTokens> second;
    // Each EnumTokens call builds new token objects. Tokens for the same voice from two
    // enumerations, or from the voice itself, therefore differ by pointer even though their ids
    // are equal.
    ASSERT_EQ(category->EnumTokens(nullptr, nullptr, &first), S_OK);
    ASSERT_EQ(category->EnumTokens(nullptr, nullptr, &second), S_OK);
    std::shared_ptr<ISpObjectToken> a[2];
    std::shared_ptr<ISpObjectToken> b;
    std::uint32_t fetched = 0;
    // Asking for two fetches both voices, and a further Next returns S_FALSE with fetched 0. A
    // null fetched pointer is accepted when asking for one.
    EXPECT_EQ(first->Next(2, a, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(second->Next(1, &b, nullptr), S_OK);
    EXPECT_NE(a[0], b);
    EXPECT_NE(a[0], initial);
    EXPECT_EQ(first->Next(1, &b, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // a[1] is alpha because enumeration follows AddVoice order. GetVoice returns that same object,
    // and SetVoice logs the token label with its id in parentheses.
    EXPECT_EQ(voice->SetVoice(a[1]), S_OK);
    std::shared_ptr<ISpObjectToken> current;
    ASSERT_EQ(voice->GetVoice(&current), S_OK);
    EXPECT_EQ(current, a[1]);
    EXPECT_EQ(engine.CallsTo("SpVoice.SetVoice")[0].args,
              dynamic_cast<scripted::ScriptedObject&>(*a[1]).Label() + " (alpha)");
}

TEST_F(ScriptedEngineTest, RecordsTokenReleases) {
    auto token = engine.NewToken();
    ASSERT_EQ(token->SetId(nullptr, u"alpha", false), S_OK);
    // The count is taken after SetId, so only the release changes it. Dropping the last reference
    // also records the token's id in ReleasedTokens.
    const int live = engine.LiveTokens();
    token.reset();
    EXPECT_EQ(engine.LiveTokens(), live - 1);
    EXPECT_EQ(engine.ReleasedTokens(), (std::vector<std::u16string>{u"alpha"}));
}

TEST(ScriptedEngineRegistration, TheGuardRemovesTheClasses) {
    // The guard keeps the four classes registered while it lives. Once it leaves its scope, each
    // class asked for through the untyped CreateObject answers REGDB_E_CLASSNOTREG.
    ScriptedEngine engine;
    {
        auto registration = engine.Register();
        std::shared_ptr<ISpObjectTokenCategory> category;
        EXPECT_EQ(CoCreateInstance(SpClass::SpObjectTokenCategory, &category), S_OK);
    }
    for (SpClass cls : {SpClass::SpVoice, SpClass::SpObjectTokenCategory, SpClass::SpObjectToken,
                        SpClass::SpStream}) {
        std::shared_ptr<IUnknown> object;
        EXPECT_EQ(CreateObject(cls, &object), REGDB_E_CLASSNOTREG);
    }
}

}  // namespace
}  // namespace orvane
