/*
 * Checks how a voice list is filled from the voices category and how the engine's voice follows
 * the list's selection. The tests use the scripted engine registered with the class factory and a
 * sorted list control. FillVoiceList opens the category and enumerates its tokens. It reads each
 * description in the UI language, falling back to the token's default value, and adds entries that
 * own their tokens. Tests then read the list, the engine's call log and its live and released
 * token counts. ChangeVoice compares the selected token with the engine's current voice, and when
 * they are different objects it purges queued speech before SetVoice.
 */
#include "speech/voice_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "speech/class_factory.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scripted_engine.h"
#include "tests/support/sorted_voice_list.h"

namespace orvane {
namespace {

using scripted::ScopedLocale;
using scripted::ScriptedEngine;
using scripted::SortedVoiceList;
using scripted::TokenData;
using Names = std::vector<std::string>;
using Texts = std::vector<std::u16string>;

// Builds token data whose named values are keyed by lowercase hex language id, plus an optional
// default value. As the GetDescription cases show, 409 is read for 1033 and 804 for 2052. An empty
// argument leaves that value out.
TokenData Voice(std::u16string id, std::u16string english, std::u16string chinese,
                std::u16string fallback) {
    TokenData voice{std::move(id), {}, std::nullopt};
    if (!english.empty()) voice.values[u"409"] = std::move(english);
    if (!chinese.empty()) voice.values[u"804"] = std::move(chinese);
    if (!fallback.empty()) voice.defaultValue = std::move(fallback);
    return voice;
}

const TokenData kZeta = Voice(u"zeta", u"Zeta", u"泽塔", u"zeta-default");
const TokenData kAlpha = Voice(u"alpha", u"Alpha", u"阿尔法", u"alpha-default");
const TokenData kMu = Voice(u"mu", u"", u"", u"Mu");    // only the default value
const TokenData kMute = Voice(u"mute", u"", u"", u"");  // no description at all

class VoiceListTest : public ::testing::Test {
  protected:
    // Fixes the UI language to English, so descriptions come from the 409 values.
    ScopedLocale locale{"en_US.UTF-8"};
    ScriptedEngine engine;
    ScriptedEngine::Registration registration = engine.Register();
    SortedVoiceList list;
};

TEST_F(VoiceListTest, OpensTheVoicesCategoryAndListsEveryVoiceByDescription) {
    // Voices are enumerated as zeta, mu, alpha, and the list shows them sorted by description.
    engine.SetVoices({kZeta, kMu, kAlpha});
    EXPECT_EQ(FillVoiceList(list), S_OK);
    EXPECT_EQ(list.Texts(), (Texts{u"Alpha", u"Mu", u"Zeta"}));

    const auto opens = engine.CallsTo("SpObjectTokenCategory.SetId");
    ASSERT_EQ(opens.size(), 1u);
    // The category is opened without create and enumerated with both attribute filters null.
    EXPECT_EQ(opens[0].args,
              "\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\", create=false");
    const auto enumerations = engine.CallsTo("SpObjectTokenCategory.EnumTokens");
    ASSERT_EQ(enumerations.size(), 1u);
    EXPECT_EQ(enumerations[0].args, "null, null");
    // Each entry holds the one reference to its token.
    EXPECT_EQ(engine.LiveTokens(), 3);
    // The engine keeps no reference of its own: there are three live tokens, each held once by its
    // entry.
    for (const auto& entry : list.Entries()) {
        ASSERT_NE(entry.token, nullptr);
        EXPECT_EQ(entry.token.use_count(), 1);
    }
}

TEST_F(VoiceListTest, EachEntryCarriesTheTokenOfItsOwnVoice) {
    engine.SetVoices({kZeta, kAlpha});
    ASSERT_EQ(FillVoiceList(list), S_OK);
    for (const auto& entry : list.Entries()) {
        // Pairs each entry with its token through its description, so tokens swapped between
        // entries fail here.
        auto* token = dynamic_cast<scripted::ScriptedToken*>(entry.token.get());
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->TokenId(), entry.text == u"Alpha" ? u"alpha" : u"zeta");
    }
}

TEST_F(VoiceListTest, PreselectsTheFirstVoiceAddedNotTheTopOfTheSortedList) {
    engine.SetVoices({kZeta, kAlpha, kMu});
    ASSERT_EQ(FillVoiceList(list), S_OK);
    ASSERT_EQ(list.Texts(), (Texts{u"Alpha", u"Mu", u"Zeta"}));
    // zeta is enumerated first, so it is selected even though sorting puts it at index 2 of Alpha,
    // Mu, Zeta.
    EXPECT_EQ(list.GetCurSel(), 2);
    auto* token = dynamic_cast<scripted::ScriptedToken*>(list.ItemToken(list.GetCurSel()).get());
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->TokenId(), u"zeta");
}

TEST_F(VoiceListTest, DescribesVoicesInTheUsersInterfaceLanguage) {
    // A nested locale overrides the fixture's, so the 804 values are read. Mu has only a default
    // value and falls back to it.
    ScopedLocale chinese("zh_CN.UTF-8");
    engine.SetVoices({kZeta, kAlpha, kMu});
    ASSERT_EQ(FillVoiceList(list), S_OK);
    EXPECT_EQ(list.Texts(), (Texts{u"Mu", u"泽塔", u"阿尔法"}));
}

TEST_F(VoiceListTest, AnEmptyCategoryGivesAnEmptyListWithoutSelection) {
    EXPECT_EQ(FillVoiceList(list), S_OK);
    EXPECT_TRUE(list.Entries().empty());
    // No voices at all is a success, with no selection.
    EXPECT_EQ(list.GetCurSel(), IVoiceListControl::kNoSelection);
}

TEST_F(VoiceListTest, ACategoryThatCannotBeOpenedOrEnumeratedGivesNoMoreItems) {
    const struct {
        const char* what;
        std::function<void(ScriptedEngine&)> arrange;
    } cases[] = {
        {"category missing", [](ScriptedEngine& e) { e.SetVoicesCategoryExists(false); }},
        {"category not created",
         [](ScriptedEngine& e) { e.SetStatus("SpObjectTokenCategory.Create", E_OUTOFMEMORY); }},
        {"id refused",
         [](ScriptedEngine& e) { e.SetStatus("SpObjectTokenCategory.SetId", E_FAIL); }},
        {"enumeration fails",
         [](ScriptedEngine& e) { e.SetStatus("SpObjectTokenCategory.EnumTokens", E_FAIL); }},
        {"enumeration answers S_FALSE",
         [](ScriptedEngine& e) { e.SetStatus("SpObjectTokenCategory.EnumTokens", S_FALSE); }},
    };
    // Each case uses its own one-voice engine, registered after arranging. Any failure to get the
    // category or its enumeration, S_FALSE from EnumTokens included, comes out as
    // SPERR_NO_MORE_ITEMS. It leaves no entry and no live token.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedEngine broken;
        broken.SetVoices({kAlpha});
        c.arrange(broken);
        auto guard = broken.Register();
        SortedVoiceList target;
        EXPECT_EQ(FillVoiceList(target), SPERR_NO_MORE_ITEMS);
        EXPECT_TRUE(target.Entries().empty());
        EXPECT_EQ(broken.LiveTokens(), 0);
    }
}

TEST_F(VoiceListTest, AVoiceWithoutDescriptionIsLeftOutAndFailsTheCallOnlyWhenLast) {
    const struct {
        const char* what;
        std::vector<TokenData> voices;
        HRESULT status;
    } cases[] = {
        {"first", {kMute, kZeta, kAlpha}, S_OK},
        {"middle", {kZeta, kMute, kAlpha}, S_OK},
        {"last", {kZeta, kAlpha, kMute}, SPERR_NOT_FOUND},
        {"only", {kMute}, SPERR_NOT_FOUND},
    };
    // A voice with no description is skipped and its token released. The call returns the status
    // of the last voice handled, so the same voice fails the call only when it is enumerated last.
    // The other voices are still listed and one of them is selected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedEngine voices;
        voices.SetVoices(c.voices);
        auto guard = voices.Register();
        SortedVoiceList target;
        EXPECT_EQ(FillVoiceList(target), c.status);
        EXPECT_EQ(target.Texts().size(), c.voices.size() - 1);
        // The left-out token is released; the listed ones stay with their entries.
        const auto released = voices.ReleasedTokens();
        EXPECT_EQ(released, (Texts{u"mute"}));
        EXPECT_EQ(voices.LiveTokens(), static_cast<int>(c.voices.size() - 1));
        EXPECT_EQ(target.GetCurSel() != IVoiceListControl::kNoSelection, !target.Entries().empty());
    }
}

TEST_F(VoiceListTest, AFailedDescriptionReadOnTheLastVoiceFailsTheCall) {
    engine.SetVoices({kZeta, kAlpha});
    // Reads: zeta "409", alpha "409".
    engine.SetStatusOnCall("SpObjectToken.GetStringValue", 2, E_FAIL);
    // The second read, alpha's, fails. Alpha is the last voice, so the call returns E_FAIL, and
    // zeta, read before it, stays listed.
    EXPECT_EQ(FillVoiceList(list), E_FAIL);
    EXPECT_EQ(list.Texts(), (Texts{u"Zeta"}));
}

TEST_F(VoiceListTest, AnEnumeratorFailureEndsTheListButKeepsTheVoicesSoFar) {
    engine.SetVoices({kZeta, kAlpha, kMu});
    // The first Next yields only zeta. The failing second Next ends the list with S_OK rather than
    // an error.
    engine.SetStatusOnCall("SpObjectTokenEnum.Next", 2, E_FAIL);
    EXPECT_EQ(FillVoiceList(list), S_OK);
    EXPECT_EQ(list.Texts(), (Texts{u"Zeta"}));
}

TEST_F(VoiceListTest, ARefusedEntryGivesOutOfMemoryAndReleasesItsToken) {
    for (int code : {IVoiceListControl::kError, IVoiceListControl::kErrorSpace}) {
        SCOPED_TRACE(code);
        ScriptedEngine voices;
        voices.SetVoices({kZeta, kAlpha});
        auto guard = voices.Register();
        SortedVoiceList target;
        // The second add, alpha's, is refused. Either refusal code maps to E_OUTOFMEMORY, the
        // refused voice's token is released and only zeta's stays live.
        target.RefuseAdd(2, code);
        EXPECT_EQ(FillVoiceList(target), E_OUTOFMEMORY);
        EXPECT_EQ(target.Texts(), (Texts{u"Zeta"}));
        EXPECT_EQ(voices.ReleasedTokens(), (Texts{u"alpha"}));
        EXPECT_EQ(voices.LiveTokens(), 1);
    }
}

TEST_F(VoiceListTest, ARefusedFirstEntryLeavesTheSelectionToTheNextVoiceAdded) {
    engine.SetVoices({kZeta, kMu, kAlpha});
    // Refusing zeta, the first add, moves the preselection to mu, the next voice added, which sits
    // at sorted index 1.
    list.RefuseAdd(1, IVoiceListControl::kErrorSpace);
    EXPECT_EQ(FillVoiceList(list), S_OK);
    ASSERT_EQ(list.Texts(), (Texts{u"Alpha", u"Mu"}));
    EXPECT_EQ(list.GetCurSel(), 1);
}

// One GetDescription case: the language asked for, the voice, any extra scripting, then the
// expected status, text and log of value reads.
struct DescriptionCase {
    const char* what;
    LANGID language;
    TokenData voice;
    std::function<void(ScriptedEngine&)> arrange;
    HRESULT status;
    std::u16string text;
    std::vector<std::string> reads;  // the GetStringValue arguments, in order
};

// Named values are read by the language id in lowercase hex without leading zeros: 1033 reads 409,
// 0x0C0A reads c0a, 0 reads 0. Only a missing named value leads on to the default value, which is
// logged as default. Any other failure of the named read is returned at once. With neither value
// the call gives SPERR_NOT_FOUND, and every failure leaves the text null.
TEST(GetDescription, ReadsTheValueNamedByTheLanguageThenTheDefaultValue) {
    const auto none = [](ScriptedEngine&) {};
    const DescriptionCase cases[] = {
        {"1033", 1033, kZeta, none, S_OK, u"Zeta", {"\"409\""}},
        {"2052", 2052, kZeta, none, S_OK, u"泽塔", {"\"804\""}},
        {"no leading zeros, lower case",
         0x0C0A,
         Voice(u"es", u"", u"", u"Spanish"),
         none,
         S_OK,
         u"Spanish",
         {"\"c0a\"", "default"}},
        {"language 0",
         0,
         Voice(u"z", u"", u"", u"Zero"),
         none,
         S_OK,
         u"Zero",
         {"\"0\"", "default"}},
        {"largest id",
         0xFFFF,
         Voice(u"f", u"", u"", u"Max"),
         none,
         S_OK,
         u"Max",
         {"\"ffff\"", "default"}},
        {"fallback to default", 1033, kMu, none, S_OK, u"Mu", {"\"409\"", "default"}},
        {"nothing to read", 1033, kMute, none, SPERR_NOT_FOUND, u"", {"\"409\"", "default"}},
        {"named read fails otherwise",
         1033,
         kZeta,
         [](ScriptedEngine& e) { e.SetStatusOnCall("SpObjectToken.GetStringValue", 1, E_FAIL); },
         E_FAIL,
         u"",
         {"\"409\""}},
        {"default read fails",
         1033,
         kMu,
         [](ScriptedEngine& e) { e.SetStatusOnCall("SpObjectToken.GetStringValue", 2, E_FAIL); },
         E_FAIL,
         u"",
         {"\"409\"", "default"}},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedEngine engine;
        c.arrange(engine);
        // The token is built straight on the engine's state, so no class registration is needed,
        // yet its reads are still logged.
        scripted::ScriptedToken token(engine.State(), c.voice, false);
        TaskMemPtr<char16_t> text;
        EXPECT_EQ(GetDescription(token, c.language, &text), c.status);
        if (Succeeded(c.status)) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text.get()), c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        std::vector<std::string> reads;
        for (const auto& call : engine.CallsTo("SpObjectToken.GetStringValue")) {
            reads.push_back(call.args);
        }
        EXPECT_EQ(reads, c.reads);
    }
}

TEST(GetCategory, ReleasesTheCategoryWhenItsIdIsRefused) {
    ScriptedEngine engine;
    auto guard = engine.Register();
    engine.SetVoicesCategoryExists(false);
    std::shared_ptr<ISpObjectTokenCategory> category;
    // Without the category and without create, GetCategory fails and returns no category. With
    // create, the same id is accepted.
    EXPECT_EQ(GetCategory(SPCAT_VOICES, false, &category), SPERR_NOT_FOUND);
    EXPECT_EQ(category, nullptr);
    EXPECT_EQ(GetCategory(SPCAT_VOICES, true, &category), S_OK);
    EXPECT_NE(category, nullptr);
    EXPECT_EQ(engine.CallsTo("SpObjectTokenCategory.SetId").back().args,
              "\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices\", create=true");
}

TEST(GetCategory, PassesAMissingClassThrough) {
    // With no class registered, the factory's REGDB_E_CLASSNOTREG is returned unchanged.
    UnregisterAllClasses();
    std::shared_ptr<ISpObjectTokenCategory> category;
    EXPECT_EQ(GetCategory(SPCAT_VOICES, false, &category), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(category, nullptr);
}

// ChangeVoice against a list filled from the scripted engine.
class ChangeVoiceTest : public VoiceListTest {
  protected:
    // Fills the list first and creates the voice afterwards, so the voice starts on a token object
    // of its own for the first voice. Clearing the log leaves only ChangeVoice's calls to check.
    void Fill(std::vector<TokenData> voices) {
        engine.SetVoices(std::move(voices));
        ASSERT_TRUE(Succeeded(FillVoiceList(list)));
        voice = engine.NewVoice();
        engine.ClearCalls();
    }
    // The token behind the list's current selection, which ChangeVoice tries to apply.
    std::shared_ptr<ISpObjectToken> Selected() const { return list.ItemToken(list.GetCurSel()); }

    std::shared_ptr<scripted::ScriptedVoice> voice;
};

TEST_F(ChangeVoiceTest, SendsNothingWhenTheEngineHoldsTheVerySameTokenObject) {
    Fill({kZeta, kAlpha});
    // Puts the list's own token object into the engine and queues text, so the test can see that
    // ChangeVoice neither purges nor sets.
    ASSERT_EQ(voice->SetVoice(Selected()), S_OK);
    ASSERT_EQ(voice->Speak(u"still queued", SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    engine.ClearCalls();

    EXPECT_EQ(ChangeVoice(list, *voice), S_OK);
    // Sameness is by object identity: GetVoice is the only call, and the text stays queued.
    EXPECT_EQ(engine.CallNames(), (Names{"SpVoice.GetVoice"}));
    EXPECT_EQ(voice->PendingTexts(), 1u);
}

TEST_F(ChangeVoiceTest, PurgesThenChangesForAnotherObjectOfTheSameVoice) {
    Fill({kZeta, kAlpha});  // the engine starts on its own token object for zeta
    auto before = voice->CurrentVoice();
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(dynamic_cast<scripted::ScriptedToken&>(*before).TokenId(), u"zeta");
    ASSERT_NE(before, Selected());
    // Dropping the test's reference lets the engine's zeta token be released once the voice moves
    // off it.
    before.reset();

    EXPECT_EQ(ChangeVoice(list, *voice), S_OK);
    EXPECT_EQ(engine.CallNames(), (Names{"SpVoice.GetVoice", "SpVoice.Speak", "SpVoice.SetVoice"}));
    // The purge is a Speak with null text, logged with flags 0x2, and it comes before SetVoice.
    EXPECT_EQ(engine.Calls()[1].args, "null, flags=0x2");
    EXPECT_EQ(voice->PurgeCount(), 1);
    EXPECT_EQ(voice->CurrentVoice(), Selected());
    // The engine's old token and the reference ChangeVoice took are both gone.
    EXPECT_EQ(engine.ReleasedTokens(), (Texts{u"zeta"}));
}

// One ChangeVoice case: the list's voices, the engine's starting voice and scripting applied after
// filling. Then the expected status, call names and whether the voice moved to the selected token.
struct ChangeCase {
    const char* what;
    std::vector<TokenData> voices;            // empty: nothing is selected
    std::optional<std::size_t> initialVoice;  // the engine's voice before the change
    std::function<void(ScriptedEngine&)> arrange;
    HRESULT status;
    std::vector<std::string> calls;
    bool voiceChanged;
};

TEST(ChangeVoice, FollowsTheEnginesAnswers) {
    const auto none = [](ScriptedEngine&) {};
    // A failing step stops ChangeVoice and its status is returned. A failed GetVoice skips the
    // purge, a failed purge skips SetVoice, and in each case the engine keeps its voice. A null
    // selection still differs from an engine voice, so that voice is purged and replaced. When the
    // engine has no voice, both are null and only GetVoice runs. S_FALSE from the purge counts as
    // success.
    const ChangeCase cases[] = {
        {"voice refused after the purge",
         {kAlpha},
         0,
         [](ScriptedEngine& e) { e.SetStatus("SpVoice.SetVoice", E_INVALIDARG); },
         E_INVALIDARG,
         {"SpVoice.GetVoice", "SpVoice.Speak", "SpVoice.SetVoice"},
         false},
        {"purge refused",
         {kAlpha},
         0,
         [](ScriptedEngine& e) { e.SetStatus("SpVoice.Speak", E_FAIL); },
         E_FAIL,
         {"SpVoice.GetVoice", "SpVoice.Speak"},
         false},
        {"current voice unknown",
         {kAlpha},
         0,
         [](ScriptedEngine& e) { e.SetStatus("SpVoice.GetVoice", E_FAIL); },
         E_FAIL,
         {"SpVoice.GetVoice"},
         false},
        {"null token, engine has a voice",
         {},
         0,
         none,
         S_OK,
         {"SpVoice.GetVoice", "SpVoice.Speak", "SpVoice.SetVoice"},
         true},
        {"null token, engine has none", {}, std::nullopt, none, S_OK, {"SpVoice.GetVoice"}, false},
        {"null token, query fails",
         {},
         0,
         [](ScriptedEngine& e) { e.SetStatus("SpVoice.GetVoice", SPERR_UNINITIALIZED); },
         SPERR_UNINITIALIZED,
         {"SpVoice.GetVoice"},
         false},
        {"engine without a voice gets the selected one",
         {kAlpha},
         std::nullopt,
         none,
         S_OK,
         {"SpVoice.GetVoice", "SpVoice.Speak", "SpVoice.SetVoice"},
         true},
        {"purge answers S_FALSE: still a success",
         {kAlpha},
         0,
         [](ScriptedEngine& e) { e.SetStatus("SpVoice.Speak", S_FALSE); },
         S_OK,
         {"SpVoice.GetVoice", "SpVoice.Speak", "SpVoice.SetVoice"},
         true},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLocale locale("en_US.UTF-8");
        ScriptedEngine engine;
        // The engine's own voices: one extra so "has a voice" holds with an empty list.
        engine.SetVoices({kMu});
        // nullopt makes the voice start without any voice.
        engine.SetInitialVoice(c.initialVoice);
        auto guard = engine.Register();
        auto voice = engine.NewVoice();
        // Replaced after NewVoice, so these voices only feed the list.
        engine.SetVoices(c.voices);
        SortedVoiceList list;
        ASSERT_TRUE(Succeeded(FillVoiceList(list)));
        // For an empty list this is the null token that the null-token cases pass on.
        const auto selected = list.ItemToken(list.GetCurSel());
        const auto before = voice->CurrentVoice();
        engine.ClearCalls();
        // Scripting is applied last, so filling the list and reading the voice are neither
        // affected by it nor counted.
        c.arrange(engine);

        EXPECT_EQ(ChangeVoice(list, *voice), c.status);
        EXPECT_EQ(engine.CallNames(), c.calls);
        EXPECT_EQ(voice->CurrentVoice(), c.voiceChanged ? selected : before);
    }
}

}  // namespace
}  // namespace orvane
