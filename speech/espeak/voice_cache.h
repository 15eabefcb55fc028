// The voice listing kept on disk between runs, so the window need not wait
// for a helper to list the voices again. The file is used only when its key,
// a description of everything the listing depends on, matches byte for byte
// the key computed now: the helper program, the eSpeak NG library and every
// file of its data, whether an mbrola program is on PATH (and its voices).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "speech/espeak/protocol.h"

namespace orvane::espeak {

// What the listing depends on, as found for this process.
struct VoiceCacheSources {
    std::string helperPath;
    std::string libraryPath;  // eSpeak NG's shared library; empty: not known
    std::string dataDirectory;
    std::string mbrolaProgram;  // empty: none on PATH
    std::string mbrolaVoices;   // where MBROLA voices live
};

// Where eSpeak NG reads its data, searched as the library does: under
// $ESPEAK_DATA_PATH (its espeak-ng-data folder, or the folder itself), then
// $HOME/espeak-ng-data, then the place it was built for.
std::string EspeakDataDirectory();

// The first executable `program` on PATH, or empty.
std::string FindOnPath(std::string_view program);

// The sources of the running program: the helper at `helperPath`.
VoiceCacheSources CurrentVoiceCacheSources(const std::string& helperPath);

// The key for `sources`: false when a part of it cannot be read (then no
// cache may be used or written).
bool MakeVoiceCacheKey(const VoiceCacheSources& sources, std::string* key);

// $XDG_CACHE_HOME/orvane/voices, else $HOME/.cache/orvane/voices; empty when
// neither is set.
std::string VoiceCachePath();

// The voices stored under `key`; false for a missing, unreadable, damaged or
// foreign file, or one written under another key.
bool ReadVoiceCache(const std::string& path, std::string_view key, std::vector<VoiceInfo>* voices);

// Replaces the file at once (a temporary file renamed over it), making its
// folder if needed; false when that fails, the old file then stays.
bool WriteVoiceCache(const std::string& path, std::string_view key,
                     const std::vector<VoiceInfo>& voices);

}  // namespace orvane::espeak
