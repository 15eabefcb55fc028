// Feeding a sink as the engine's worker does: one text, in small pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "speech/output/pcm_sink.h"

namespace orvane::testing {

// Begins a text, writes `samples` `piece` at a time and ends the text;
// the first failing step's status.
inline HRESULT SpeakInPieces(IPcmSink& sink, const std::vector<std::int16_t>& samples,
                             std::size_t piece) {
    HRESULT status = sink.BeginText();
    for (std::size_t offset = 0; Succeeded(status) && offset < samples.size(); offset += piece) {
        status = sink.WriteNative(samples.data() + offset,
                                  std::min<std::size_t>(piece, samples.size() - offset));
    }
    if (Succeeded(status)) status = sink.EndText();
    return status;
}

}  // namespace orvane::testing
