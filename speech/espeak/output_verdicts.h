// The first failure among the texts of each output, so that waiting on one
// output (a save into a file) is never failed by a text spoken to another (a
// preview). Outputs are told apart by object identity; an output that has
// gone away is forgotten. Not locked: the engine guards it with its own mutex.
#pragma once

#include <map>
#include <memory>

#include "speech/output/pcm_sink.h"
#include "speech/status.h"

namespace orvane::espeak {

class OutputVerdicts {
  public:
    // A text was queued for `output` while none of its texts was pending.
    void StartBatch(const std::shared_ptr<IPcmSink>& output);
    // A text for `output` ended with `status`; the first failure is kept.
    void Record(const std::weak_ptr<IPcmSink>& output, HRESULT status);
    // The verdict on `output` since its last batch began, which starts afresh.
    HRESULT Take(const std::shared_ptr<IPcmSink>& output);
    // A purge: nothing that was dropped counts against anyone.
    void Clear();

  private:
    std::map<std::weak_ptr<IPcmSink>, HRESULT, std::owner_less<>> failures_;
};

// Whether two handles name the same output object.
bool SameOutput(const std::weak_ptr<IPcmSink>& a, const std::weak_ptr<IPcmSink>& b);

}  // namespace orvane::espeak
