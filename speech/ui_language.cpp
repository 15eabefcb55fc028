/*
 * Turns the first non-empty locale variable into a language id. The codeset and modifier are cut
 * off, and the full "ll_CC" name is looked up first, then its language part alone. Anything still
 * unmatched falls back to US English.
 */
#include "speech/ui_language.h"

#include <cstdlib>
#include <optional>

namespace orvane {

namespace {

struct LocaleLangId {
    std::string_view name;  // "ll_CC" or "ll" for the language's usual id
    LANGID id;
};

constexpr LocaleLangId kLocaleLangIds[] = {
    {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_MO", 0x1404},
    {"zh", 0x0804},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_IN", 0x4009}, {"en", 0x0409},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de", 0x0407},    {"fr_FR", 0x040C},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr", 0x040C},    {"es_MX", 0x080A},
    {"es_ES", 0x0C0A}, {"es", 0x0C0A},    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"pt", 0x0816},
    {"nl_BE", 0x0813}, {"nl", 0x0413},    {"nb", 0x0414},    {"nn", 0x0814},    {"no", 0x0414},
    {"ar", 0x0401},    {"bg", 0x0402},    {"ca", 0x0403},    {"cs", 0x0405},    {"da", 0x0406},
    {"el", 0x0408},    {"fi", 0x040B},    {"he", 0x040D},    {"hu", 0x040E},    {"is", 0x040F},
    {"it", 0x0410},    {"ja", 0x0411},    {"ko", 0x0412},    {"pl", 0x0415},    {"ro", 0x0418},
    {"ru", 0x0419},    {"hr", 0x041A},    {"sk", 0x041B},    {"sv", 0x041D},    {"th", 0x041E},
    {"tr", 0x041F},    {"id", 0x0421},    {"uk", 0x0422},    {"sl", 0x0424},    {"et", 0x0425},
    {"lv", 0x0426},    {"lt", 0x0427},    {"vi", 0x042A},    {"hi", 0x0439},
};

// Linear scan; the first entry with an equal name wins.
std::optional<LANGID> Lookup(std::string_view name) {
    for (const auto& entry : kLocaleLangIds) {
        if (entry.name == name) return entry.id;
    }
    return std::nullopt;
}

// "ll_CC.codeset@modifier" -> "ll_CC".
std::string_view StripCodesetAndModifier(std::string_view locale) {
    // The name is cut at whichever of '.' or '@' comes first; with neither present, the name stays
    // whole.
    const auto end = locale.find_first_of(".@");
    return end == std::string_view::npos ? locale : locale.substr(0, end);
}

// An empty value counts as unset; when none is set, the empty string leads to the US English
// fallback.
const char* FirstSetVariable() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

}  // namespace

LANGID LangIdFromLocaleName(std::string_view locale) {
    // "de_AT.UTF-8@euro" becomes "de_AT" and matches exactly (0x0C07); "fr_LU" misses, so "fr" is
    // tried and gives 0x040C; "C" misses both lookups.
    const std::string_view name = StripCodesetAndModifier(locale);
    if (auto exact = Lookup(name)) return *exact;
    // A name without '_' stays whole here, so this second lookup repeats the first one.
    const std::string_view language = name.substr(0, name.find('_'));
    if (auto usual = Lookup(language)) return *usual;
    return kLangEnglishUS;
}

LANGID GetUserDefaultUILanguage() { return LangIdFromLocaleName(FirstSetVariable()); }

}  // namespace orvane
