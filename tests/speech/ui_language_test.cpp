/*
 * Checks how a POSIX locale name becomes a language id. The UI language is taken from LC_ALL, then
 * LC_MESSAGES, then LANG, and empty values are skipped.
 */
#include "speech/ui_language.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"

namespace orvane {
namespace {

// The codeset after the dot and the modifier after @ are ignored, and a bare zh gives the zh_CN
// id. C, POSIX, empty and unknown names give the en_US id, and so does en_PH.
TEST(LangIdFromLocaleName, MapsLocaleNamesToLanguageIds) {
    const struct {
        const char* locale;
        LANGID id;
    } cases[] = {
        {"zh_CN", 0x0804},        {"zh_CN.UTF-8", 0x0804}, {"zh_CN.GB18030", 0x0804},
        {"zh_CN.GBK@x", 0x0804},  {"zh_TW.UTF-8", 0x0404}, {"zh_HK", 0x0C04},
        {"zh", 0x0804},           {"en_US", 0x0409},       {"en_US.UTF-8", 0x0409},
        {"en_GB.UTF-8", 0x0809},  {"en_PH.UTF-8", 0x0409}, {"de_DE.UTF-8", 0x0407},
        {"de_AT", 0x0C07},        {"fr_FR@euro", 0x040C},  {"ja_JP.eucJP", 0x0411},
        {"ru_RU.KOI8-R", 0x0419}, {"pt_BR", 0x0416},       {"C", 0x0409},
        {"C.UTF-8", 0x0409},      {"POSIX", 0x0409},       {"", 0x0409},
        {"xx_YY", 0x0409},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LangIdFromLocaleName(c.locale), c.id) << c.locale;
    }
}

class LocaleVariables : public ::testing::Test {
  protected:
    // Takes over the three variables for each test; UnsetMeansEnglish shows they start with no
    // usable value.
    scripted::ScopedEnvironment environment{"LC_ALL", "LC_MESSAGES", "LANG"};
};

TEST_F(LocaleVariables, UnsetMeansEnglish) { EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409); }

// Each variable set later here has higher precedence than the ones set before it, so it overrides
// them.
TEST_F(LocaleVariables, LcAllWinsOverLcMessagesWhichWinsOverLang) {
    environment.Set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0407);
    environment.Set("LC_MESSAGES", "zh_CN.UTF-8");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0804);
    environment.Set("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
}

TEST_F(LocaleVariables, EmptyVariablesAreSkipped) {
    // Empty values are passed over rather than ending the search.
    environment.Set("LC_ALL", "");
    environment.Set("LC_MESSAGES", "");
    environment.Set("LANG", "zh_CN.GB18030");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0804);
}

TEST_F(LocaleVariables, PosixLocaleMeansEnglish) {
    environment.Set("LANG", "zh_CN.UTF-8");
    // POSIX in LC_ALL still wins over a Chinese LANG.
    environment.Set("LC_ALL", "POSIX");
    EXPECT_EQ(GetUserDefaultUILanguage(), 0x0409);
}

}  // namespace
}  // namespace orvane
