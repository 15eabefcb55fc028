// What eSpeak NG will say: the phoneme mnemonics it makes of a text with a
// voice, in the notation `espeak-ng -x` prints (one line per clause), after
// every step the engine applies to a text before eSpeak NG sees it.
#pragma once

#include <string>
#include <string_view>

#include "speech/status.h"

namespace orvane::espeak {

// Runs a helper of its own and hands it the text in the pieces a render
// would use. SPERR_NOT_FOUND when the voice does not load, SPERR_PURGED when
// `wakeFd` (if >= 0) became readable first, or the helper's start-up status.
HRESULT TextToPhonemes(const std::string& voice, std::u16string_view text, std::string* phonemes,
                       int wakeFd = -1);

}  // namespace orvane::espeak
