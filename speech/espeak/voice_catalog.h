// The voices eSpeak NG can speak here, as the helper lists them, with the
// names the voice list shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "speech/espeak/protocol.h"
#include "speech/status.h"
#include "speech/ui_language.h"

namespace orvane::espeak {

struct VoiceEntry {
    VoiceInfo info;
    std::u16string tokenId;      // ...\Voices\Tokens\eSpeak-<file name>
    std::u16string chineseName;  // value "804"
    std::u16string englishName;  // value "409"
    std::u16string ownName;      // default value: eSpeak NG's own name
};

using VoiceCatalog = std::vector<VoiceEntry>;

class HelperProcess;

// Asks a helper once per process and keeps the answer; the order is eSpeak
// NG's. A failure (no helper, data missing) is not kept, so it is retried.
// `idle` is a running helper to ask instead of starting one. Without one, a
// listing stored by an earlier run (voice_cache.h) is taken when it is still
// fresh, and a new listing is stored for the next.
HRESULT GetVoiceCatalog(std::shared_ptr<const VoiceCatalog>* catalog,
                        HelperProcess* idle = nullptr);
// The helper that listed the voices (or that the prefetch started beside a
// stored listing), idle since, for the engine to render with rather than
// start another; waits for a prefetch under way. Null when the list came from
// a helper the caller gave, or the helper was taken already.
std::unique_ptr<HelperProcess> TakeListingHelper();
// Starts listing the voices in the background, so the list is ready (or
// nearly) when the window first asks for it; GetVoiceCatalog waits for it.
// The thread stays until ResetVoiceCatalog: a helper dies with the thread
// that started it.
void PrefetchVoiceCatalog();
// Drops the kept list (after waiting for a prefetch under way).
void ResetVoiceCatalog();

// The catalogue with the voice for the language first, then the others in
// their own order.
VoiceCatalog OrderForLanguage(const VoiceCatalog& catalog, LANGID language);

const VoiceEntry* FindVoiceByTokenId(const VoiceCatalog& catalog, std::u16string_view tokenId);

std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace orvane::espeak
