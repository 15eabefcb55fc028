// The kinds of sound file a save can write: WAV as the engine always wrote,
// or one of the compressed kinds libsndfile encodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

enum class FileKind { Wav, Mp3, Opus, Flac, Vorbis };

// The kind an extension names ("mp3", "opus", "flac", "ogg", any case);
// WAV for any other name, so such files are saved exactly as before.
FileKind FileKindFromPath(std::string_view path);

// The kind an extension without its dot names, the same way.
FileKind FileKindFromExtension(std::string_view extension);

// The extension a kind's files carry, without the dot.
std::string_view ExtensionOf(FileKind kind);

// The rate a kind's file is written at for the wanted one: the same rate,
// except that Opus takes the nearest higher rate it has (8, 12, 16, 24 or
// 48 kHz).
std::uint32_t EncodedRate(FileKind kind, std::uint32_t wantedRate);

// What a player shows of a compressed file; WAV files carry no tags.
struct FileTags {
    std::string title;     // UTF-8
    std::string software;  // UTF-8, the encoder field
};

}  // namespace orvane
