/*
 * Turns audio format display names into short forms and looks up format ids by either form.
 * ShortFormatName turns "48kHz 16 Bit Stereo" into "48k16s". FindFormat folds the wanted name and
 * compares it with each kFormatCatalogue entry, folded and shortened, returning the first id that
 * matches.
 */
#include "console/format_names.h"

#include <cctype>

namespace orvane::say {

namespace {

// Each UTF-16 unit is narrowed to one char, which keeps meaning only for ASCII names.
std::string Ascii(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Lower case without spaces: "48kHz 16 Bit Stereo" -> "48khz16bitstereo".
std::string Folded(std::string_view name) {
    std::string folded;
    for (char c : name) {
        if (c != ' ') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

}  // namespace

std::string ShortFormatName(std::u16string_view displayName) {
    const std::string name = Ascii(displayName);
    const std::size_t khz = name.find("kHz ");
    const std::size_t bits = name.find(" Bit ");
    // A name lacking either marker gets just its folded form.
    if (khz == std::string::npos || bits == std::string::npos) return Folded(name);
    // For "48kHz 16 Bit Stereo", khz is 2 and bits is 8, so width is "16" and channels is 's'.
    const std::string width = name.substr(khz + 4, bits - khz - 4);
    const char channels = static_cast<char>(std::tolower(name[bits + 5]));
    return name.substr(0, khz) + "k" + width + channels;
}

// Matching ignores case and spaces; the first matching entry wins, and no match gives nullopt.
std::optional<SPSTREAMFORMAT> FindFormat(std::string_view name) {
    const std::string wanted = Folded(name);
    for (const FormatCatalogueEntry& entry : kFormatCatalogue) {
        if (wanted == Folded(Ascii(entry.displayName)) ||
            wanted == ShortFormatName(entry.displayName))
            return entry.id;
    }
    return std::nullopt;
}

}  // namespace orvane::say
