/*
 * Maps a save path's extension to the kind of sound file to write and back again, and picks the
 * rate a kind's file is encoded at; any name not recognised counts as WAV.
 */
#include "speech/file_kind.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvane {

namespace {

struct KindExtension {
    FileKind kind;
    std::string_view extension;
};

constexpr std::array<KindExtension, 5> kExtensions{{
    {FileKind::Wav, "wav"},
    {FileKind::Mp3, "mp3"},
    {FileKind::Opus, "opus"},
    {FileKind::Flac, "flac"},
    {FileKind::Vorbis, "ogg"},
}};

// Ascending, as EncodedRate's search for the first rate not below the wanted one needs.
constexpr std::array<std::uint32_t, 5> kOpusRates{8000, 12000, 16000, 24000, 48000};

// Case-insensitive equality; strings of different lengths never match.
bool SameLetters(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

FileKind FileKindFromPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // No dot, or only a leading one as in ".ogg", means no extension. Example: "out/Talk.OGG"
    // gives "OGG" and so Vorbis.
    if (dot == std::string_view::npos || dot == 0) return FileKind::Wav;
    return FileKindFromExtension(name.substr(dot + 1));
}

FileKind FileKindFromExtension(std::string_view extension) {
    for (const KindExtension& entry : kExtensions) {
        if (SameLetters(extension, entry.extension)) return entry.kind;
    }
    return FileKind::Wav;
}

std::string_view ExtensionOf(FileKind kind) {
    for (const KindExtension& entry : kExtensions) {
        if (entry.kind == kind) return entry.extension;
    }
    return "wav";
}

// Example: for Opus, 22050 gives 24000, and 96000, above every rate, gives 48000.
std::uint32_t EncodedRate(FileKind kind, std::uint32_t wantedRate) {
    if (kind != FileKind::Opus) return wantedRate;
    for (std::uint32_t rate : kOpusRates) {
        if (rate >= wantedRate) return rate;
    }
    return kOpusRates.back();
}

}  // namespace orvane
