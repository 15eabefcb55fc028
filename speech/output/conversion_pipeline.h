// A FormatConverter that runs on a thread of its own, a few steps ahead of
// the thread that writes the file: within each call, a step is resampled and
// packed while the bytes of the step before it are written. The bytes reach
// the consumer on the caller's thread, in the same order and the same values
// as the converter alone makes them, all of them before the call returns: a
// failed write comes back from the call that made it, and a purge between
// calls finds nothing under way. Memory is bounded by those few steps: past
// them the caller waits, writing what is ready. The native format needs no
// conversion and goes straight through.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "speech/output/format_converter.h"

namespace orvane {

struct PipelineLimits {
    // Native samples in one step of the converter's thread: a call with 4 s
    // of sound (what a helper sends at once) is cut into eleven, so writing
    // and converting overlap for all but one of them; at most 71 KB of
    // 48 kHz stereo.
    std::size_t stepSamples = 8192;
    // Steps handed over and not yet written, before the caller waits.
    std::size_t stepsAhead = 4;
};

class ConversionPipeline {
  public:
    explicit ConversionPipeline(PipelineLimits limits = {});
    ~ConversionPipeline();
    ConversionPipeline(const ConversionPipeline&) = delete;
    ConversionPipeline& operator=(const ConversionPipeline&) = delete;

    // As FormatConverter's, after dropping whatever is under way.
    HRESULT Configure(const PcmFormat& output);
    const PcmFormat& Output() const { return output_; }
    bool IsIdentity() const { return output_ == kNativePcmFormat; }

    // Converts and writes the samples, as FormatConverter::Write does. A
    // failing consumer (or conversion) ends the call: what is under way is
    // dropped and the status returned.
    HRESULT Write(const std::int16_t* samples, std::size_t count, const ByteConsumer& consumer);
    // Drains the resampler into `consumer` and readies the next text.
    HRESULT Finish(const ByteConsumer& consumer);
    // Drops what the resampler holds (a purge).
    void Reset();

  private:
    struct Step {
        std::vector<std::int16_t> samples;  // empty: the end of the text
        std::size_t count = 0;
    };
    struct Converted {
        std::vector<std::uint8_t> bytes;
        std::size_t size = 0;
        HRESULT status = S_OK;
    };

    bool StartThread();
    void Run();
    Converted ConvertStep(Step& step);
    HRESULT HandOver(const std::int16_t* samples, std::size_t count, const ByteConsumer& consumer);
    HRESULT WriteReady(std::size_t ahead, const ByteConsumer& consumer);
    HRESULT Abandon(HRESULT status);
    void DropUnderWay(std::unique_lock<std::mutex>& lock);

    const PipelineLimits limits_;
    PcmFormat output_ = kNativePcmFormat;
    // Touched by the thread while a step is under way, by the caller only
    // when none is.
    FormatConverter converter_;
    bool threadFailed_ = false;  // no thread could start: convert inline

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> waiting_;
    std::deque<Converted> ready_;
    std::size_t underWay_ = 0;  // handed over, not yet written or dropped
    bool converting_ = false;
    bool stopping_ = false;
    // Buffers of written steps, used again so a long text allocates nothing.
    std::vector<std::vector<std::int16_t>> spareSamples_;
    std::vector<std::vector<std::uint8_t>> spareBytes_;
    std::thread thread_;
};

}  // namespace orvane
