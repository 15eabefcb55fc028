/*
 * Keeps each output object's first failed status, keyed by weak_ptr in owner order, so a handle
 * finds its entry even after its own copy changed.
 */
#include "speech/espeak/output_verdicts.h"

#include <iterator>

namespace orvane::espeak {

bool SameOutput(const std::weak_ptr<IPcmSink>& a, const std::weak_ptr<IPcmSink>& b) {
    // Neither owner ordering before the other means both handles share one control block.
    return !a.owner_before(b) && !b.owner_before(a);
}

void OutputVerdicts::StartBatch(const std::shared_ptr<IPcmSink>& output) {
    failures_.erase(std::weak_ptr<IPcmSink>(output));
}

void OutputVerdicts::Record(const std::weak_ptr<IPcmSink>& output, HRESULT status) {
    for (auto it = failures_.begin(); it != failures_.end();) {
        // Expired outputs are swept on every Record, so entries for outputs that are gone do not
        // stay behind.
        it = it->first.expired() ? failures_.erase(it) : std::next(it);
    }
    if (Succeeded(status) || output.expired()) return;
    failures_.emplace(output, status);  // keeps an earlier failure
}

HRESULT OutputVerdicts::Take(const std::shared_ptr<IPcmSink>& output) {
    const auto found = failures_.find(std::weak_ptr<IPcmSink>(output));
    if (found == failures_.end()) return S_OK;
    const HRESULT status = found->second;
    failures_.erase(found);
    return status;
}

void OutputVerdicts::Clear() { failures_.clear(); }

}  // namespace orvane::espeak
