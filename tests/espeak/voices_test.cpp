// The voices and audio-output categories of the real engine.
#include <cctype>
#include <fstream>
#include <set>

#include "speech/espeak/tokens.h"
#include "speech/espeak/voice_catalog.h"
#include "tests/espeak/engine_support.h"

namespace orvane::espeak::testing {
namespace {

// Reads one named string from the token. When asked, it hands back the raw HRESULT through status.
// On any failure it returns an empty string, so a caller that must tell a missing value from an
// empty one passes status. The tests pass a null name to read the value stored under no name.
std::u16string Value(ISpObjectToken* token, const char16_t* name, HRESULT* status = nullptr) {
    char16_t* value = nullptr;
    HRESULT result = token->GetStringValue(name, &value);
    if (status != nullptr) *status = result;
    if (Failed(result)) return {};
    // The return statement builds the u16string from value before owned is destroyed at scope
    // exit, so the copy is taken while the buffer is still held.
    TaskMemPtr<char16_t> owned(value);
    return value;
}

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

class VoicesTest : public ::testing::Test {
  protected:
    // The interface language comes from the locale variables.
    void UseLocale(const char* locale) { environment_.Set("LC_ALL", locale); }

    // Members are destroyed in reverse order, so runtime_ goes before environment_.
    ScopedEnvironment environment_;
    EngineRuntime runtime_;
};

TEST_F(VoicesTest, EveryVoiceHasAChineseAnEnglishAndItsOwnName) {
    auto tokens = VoiceTokens();
    // Requiring more than 100 tokens makes a nearly empty list fail here, instead of the loop
    // below passing with nothing checked.
    ASSERT_GT(tokens.size(), 100u);
    std::set<std::u16string> ids;
    for (auto& token : tokens) {
        const std::u16string id = TokenId(token.get());
        SCOPED_TRACE(Narrow(id));
        EXPECT_TRUE(
            id.starts_with(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\"
                           u"Tokens\\eSpeak-"));
        // insert's second member is false when the id was already in the set, which flags a
        // duplicate token.
        EXPECT_TRUE(ids.insert(id).second) << "ids are unique";
        // Every Value call overwrites status, so each EXPECT_EQ checks only the call just before
        // it.
        HRESULT status = S_OK;
        EXPECT_FALSE(Value(token.get(), u"804", &status).empty());
        EXPECT_EQ(status, S_OK);
        EXPECT_FALSE(Value(token.get(), u"409", &status).empty());
        EXPECT_EQ(status, S_OK);
        EXPECT_FALSE(Value(token.get(), nullptr, &status).empty());
        EXPECT_EQ(status, S_OK);
        // The string is discarded; only the status matters. A value name the token lacks must
        // report SPERR_NOT_FOUND, not S_OK with empty text.
        Value(token.get(), u"407", &status);
        EXPECT_EQ(status, SPERR_NOT_FOUND);
        // MBROLA is not installed here, so none of its voices can speak.
        EXPECT_EQ(id.find(u"eSpeak-mb-"), std::u16string::npos);
    }
}

TEST_F(VoicesTest, MandarinVoicesAreToldApart) {
    auto plain = VoiceToken(u"cmn");
    auto pinyin = VoiceToken(u"cmn-Latn-pinyin");
    ASSERT_TRUE(plain && pinyin);
    // The two Mandarin voices must differ in both named values, so neither name alone leaves them
    // ambiguous.
    EXPECT_NE(Value(plain.get(), u"804"), Value(pinyin.get(), u"804"));
    EXPECT_NE(Value(plain.get(), u"409"), Value(pinyin.get(), u"409"));
    EXPECT_EQ(Value(pinyin.get(), u"804"), u"中文（普通话）");
    EXPECT_EQ(Value(pinyin.get(), nullptr), u"Chinese (Mandarin, latin as Pinyin)");
}

// Pairs a locale, set through LC_ALL, with the voice id that must end the first token's id under
// that locale.
struct LocaleCase {
    const char* locale;
    const char16_t* firstVoice;
};

class FirstVoiceTest : public VoicesTest, public ::testing::WithParamInterface<LocaleCase> {};

// Three views must agree: the front of the enumeration, the category's default token id, and the
// voice a fresh engine reports.
TEST_P(FirstVoiceTest, TheInterfaceLanguagesVoiceComesFirst) {
    UseLocale(GetParam().locale);
    auto tokens = VoiceTokens();
    ASSERT_FALSE(tokens.empty());
    // For en_GB the suffix is u"\\eSpeak-en". An id ending in "eSpeak-en-US" does not end with it,
    // so the two English cases are told apart.
    const std::u16string suffix = std::u16string(u"\\eSpeak-") + GetParam().firstVoice;
    EXPECT_TRUE(TokenId(tokens.front().get()).ends_with(suffix))
        << Narrow(TokenId(tokens.front().get()));

    std::shared_ptr<ISpObjectTokenCategory> category;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectTokenCategory, &category), S_OK);
    // false asks not to create the category, so SPCAT_VOICES must already exist, as
    // UnknownCategoriesExistOnlyWhenCreated shows for that flag.
    ASSERT_EQ(category->SetId(SPCAT_VOICES, false), S_OK);
    char16_t* defaultId = nullptr;
    ASSERT_EQ(category->GetDefaultTokenId(&defaultId), S_OK);
    TaskMemPtr<char16_t> owned(defaultId);
    EXPECT_EQ(std::u16string(defaultId), TokenId(tokens.front().get()));

    // A new engine starts on that voice.
    auto voice = CreateVoice();
    std::shared_ptr<ISpObjectToken> current;
    ASSERT_EQ(voice->GetVoice(&current), S_OK);
    EXPECT_EQ(TokenId(current.get()), TokenId(tokens.front().get()));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, FirstVoiceTest,
    ::testing::Values(LocaleCase{"zh_CN.UTF-8", u"cmn-Latn-pinyin"},
                      LocaleCase{"zh_TW.UTF-8", u"cmn-Latn-pinyin"},
                      LocaleCase{"zh_HK.UTF-8", u"yue"}, LocaleCase{"en_US.UTF-8", u"en-US"},
                      LocaleCase{"en_GB.UTF-8", u"en"}, LocaleCase{"C", u"en-US"},
                      LocaleCase{"de_DE.UTF-8", u"de"}, LocaleCase{"pt_BR.UTF-8", u"pt-BR"}),
    [](const auto& info) {
        // Parameterised test names may hold only letters, digits and underscores, so every other
        // character becomes '_'. "zh_CN.UTF-8" gives "zh_CN_UTF_8", and "C" stays "C".
        std::string name = info.param.locale;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(VoicesTest, AChineseInterfaceStartsOnAVoiceThatReadsChineseCorrectly) {
    // Both Mandarin voices read the front end's pinyin. Left to itself, `cmn`
    // in 1.51 reads "你好" as "ni three hao three".
    UseLocale("zh_CN.UTF-8");
    TempDir dir;
    // The reference is the pinyin voice given numbered-tone pinyin directly. Both hanzi renders
    // below must match it sample for sample.
    const WavContents reference = ReferenceRender("sit/cmn-Latn-pinyin", 175, "ni3 hao3", dir);
    ASSERT_TRUE(reference.ok);
    auto voice = CreateVoice();
    const std::string first = dir.File("first.wav");
    ASSERT_EQ(RenderToFile(voice.get(), u"你好", first), S_OK);
    // The first render uses the voice the engine starts on, which the zh_CN locale case puts on
    // cmn-Latn-pinyin.
    EXPECT_TRUE(ReadWav(first).samples == reference.samples);
    // After the switch to plain cmn, the same hanzi must still produce exactly the reference
    // samples.
    ASSERT_EQ(voice->SetVoice(VoiceToken(u"cmn")), S_OK);
    const std::string plain = dir.File("plain.wav");
    ASSERT_EQ(RenderToFile(voice.get(), u"你好", plain), S_OK);
    EXPECT_TRUE(ReadWav(plain).samples == reference.samples);
}

TEST_F(VoicesTest, EveryListedVoiceReallySpeaks) {
    TempDir dir;
    auto voice = CreateVoice();
    for (auto& token : VoiceTokens()) {
        SCOPED_TRACE(Narrow(TokenId(token.get())));
        // ASSERT stops at the first voice that cannot be set, rather than going on to render with
        // the previous one.
        ASSERT_EQ(voice->SetVoice(token), S_OK);
        const std::string path = dir.File("voice.wav");
        // Every voice renders to the same path, overwriting the last file. A render counts only if
        // it lasts over 0.3 seconds and peaks above 2000, so silence or a click fails.
        ASSERT_EQ(RenderToFile(voice.get(), u"abc 1 2 3", path), S_OK);
        WavContents wav = ReadWav(path);
        EXPECT_GT(wav.Seconds(), 0.3);
        EXPECT_GT(PeakOf(wav), 2000);
    }
}

TEST_F(VoicesTest, GetVoiceGivesBackTheVeryTokenSet) {
    auto voice = CreateVoice();
    std::shared_ptr<ISpObjectToken> initial;
    ASSERT_EQ(voice->GetVoice(&initial), S_OK);
    ASSERT_TRUE(initial);
    std::shared_ptr<ISpObjectToken> again;
    ASSERT_EQ(voice->GetVoice(&again), S_OK);
    // shared_ptr equality compares the pointers, so this checks for the very same object, not just
    // the same id.
    EXPECT_EQ(again, initial);

    auto german = VoiceToken(u"de");
    ASSERT_EQ(voice->SetVoice(german), S_OK);
    std::shared_ptr<ISpObjectToken> current;
    ASSERT_EQ(voice->GetVoice(&current), S_OK);
    EXPECT_EQ(current, german);

    // Another object for the same voice is another object.
    auto otherGerman = VoiceToken(u"de");
    // A second lookup of "de" yields a different object. The engine must then keep that exact
    // object rather than the one it already held.
    EXPECT_NE(otherGerman, german);
    ASSERT_EQ(voice->SetVoice(otherGerman), S_OK);
    ASSERT_EQ(voice->GetVoice(&current), S_OK);
    EXPECT_EQ(current, otherGerman);

    // Null returns to the default voice.
    ASSERT_EQ(voice->SetVoice(nullptr), S_OK);
    ASSERT_EQ(voice->GetVoice(&current), S_OK);
    ASSERT_TRUE(current);
    // After a null voice, ids are compared rather than pointers, because the default voice may
    // come back as a new object.
    EXPECT_EQ(TokenId(current.get()), TokenId(initial.get()));
}

TEST_F(VoicesTest, TokensThatAreNoVoiceAreRefusedAsVoices) {
    auto voice = CreateVoice();
    std::shared_ptr<ISpObjectToken> audio;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectToken, &audio), S_OK);
    ASSERT_EQ(audio->SetId(nullptr, kDefaultAudioTokenId, false), S_OK);
    // This token resolves as a token, since SetId succeeded, but it is not a voice, so SetVoice
    // returns E_INVALIDARG. A token that was never given an id is refused the same way.
    EXPECT_EQ(voice->SetVoice(audio), E_INVALIDARG);
    std::shared_ptr<ISpObjectToken> unset;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectToken, &unset), S_OK);
    EXPECT_EQ(voice->SetVoice(unset), E_INVALIDARG);
}

TEST_F(VoicesTest, TokenIdsResolveOnlyToWhatExists) {
    std::shared_ptr<ISpObjectToken> token;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectToken, &token), S_OK);
    // An id under the voices key that names no listed voice fails. The token is left without an
    // id, so GetId then reports SPERR_UNINITIALIZED.
    EXPECT_EQ(token->SetId(nullptr,
                           u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\\"
                           u"Tokens\\eSpeak-nonexistent",
                           false),
              SPERR_NOT_FOUND);
    char16_t* id = nullptr;
    EXPECT_EQ(token->GetId(&id), SPERR_UNINITIALIZED);
    const std::u16string english = TokenId(VoiceToken(u"en-US").get());
    // The same object accepts a real id after the failed one.
    ASSERT_EQ(token->SetId(nullptr, english.c_str(), false), S_OK);
    EXPECT_EQ(TokenId(token.get()), english);
    std::shared_ptr<ISpAudio> audio;
    // A voice token asked to create an audio object reports E_NOINTERFACE.
    EXPECT_EQ(token->CreateInstance(&audio), E_NOINTERFACE);
}

TEST_F(VoicesTest, AudioOutputCategoryHasItsDefaultToken) {
    std::shared_ptr<ISpObjectTokenCategory> category;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectTokenCategory, &category), S_OK);
    // true allows the category to be created, though the default audio token id must still come
    // back and resolve as a token.
    ASSERT_EQ(category->SetId(SPCAT_AUDIOOUT, true), S_OK);
    char16_t* id = nullptr;
    ASSERT_EQ(category->GetDefaultTokenId(&id), S_OK);
    TaskMemPtr<char16_t> owned(id);
    EXPECT_EQ(std::u16string(id), kDefaultAudioTokenId);
    std::shared_ptr<ISpObjectToken> token;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectToken, &token), S_OK);
    EXPECT_EQ(token->SetId(nullptr, id, false), S_OK);
}

TEST_F(VoicesTest, UnknownCategoriesExistOnlyWhenCreated) {
    std::shared_ptr<ISpObjectTokenCategory> category;
    ASSERT_EQ(CoCreateInstance(SpClass::SpObjectTokenCategory, &category), S_OK);
    // With false, an unknown key is not found. With true, the same key is accepted but enumerates
    // no tokens, so Next does not return S_OK.
    EXPECT_EQ(category->SetId(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing", false), SPERR_NOT_FOUND);
    ASSERT_EQ(category->SetId(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing", true), S_OK);
    std::shared_ptr<IEnumSpObjectTokens> enumerator;
    ASSERT_EQ(category->EnumTokens(nullptr, nullptr, &enumerator), S_OK);
    std::shared_ptr<ISpObjectToken> token;
    EXPECT_NE(enumerator->Next(1, &token, nullptr), S_OK);
}

// The catalogue as built from a listing this test hands in, through a helper
// that lists only those voices.
std::shared_ptr<const VoiceCatalog> CatalogOf(const std::string& listing) {
    TempDir dir;
    const std::string path = dir.File("listing.tsv");
    // The temporary stream is flushed and closed at the end of this statement, before the
    // catalogue is read.
    std::ofstream(path) << listing;
    ScopedEnvironment environment;
    environment.Set("ORVANE_HELPER", ORVANE_LISTING_HELPER);
    environment.Set("ORVANE_TEST_VOICE_LISTING", path);
    // The stand-in's listing is this file, which the cache's key cannot see.
    environment.Set("XDG_CACHE_HOME", dir.Path());
    // Resetting first makes GetVoiceCatalog build from this listing rather than return a catalogue
    // already built.
    ResetVoiceCatalog();
    std::shared_ptr<const VoiceCatalog> catalog;
    const HRESULT status = GetVoiceCatalog(&catalog);
    EXPECT_EQ(status, S_OK) << StatusMessage(status);
    ResetVoiceCatalog();  // later tests list the real voices
    return catalog;
}

TEST(VoiceNames, UnknownLanguagesFallBackToEspeaksOwnName) {
    // One tab-separated line with no known language. Its first field, the name espeak reports,
    // becomes all three names.
    const auto catalog = CatalogOf("Klingonese (Test)\tart/xx-test\txx-test\t1\t0\n");
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->size(), 1u);
    const VoiceEntry& entry = catalog->front();
    EXPECT_EQ(entry.ownName, u"Klingonese (Test)");
    EXPECT_EQ(entry.chineseName, u"Klingonese (Test)");
    EXPECT_EQ(entry.englishName, u"Klingonese (Test)");
    EXPECT_TRUE(entry.tokenId.ends_with(u"\\eSpeak-xx-test"));
}

}  // namespace
}  // namespace orvane::espeak::testing
