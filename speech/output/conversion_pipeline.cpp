/*
 * Runs a FormatConverter on a worker thread, which is started on first use, while the caller's
 * thread writes the results. Write cuts the samples into steps, queues each in waiting_ and counts
 * it in underWay_. Run takes steps one at a time, converts each outside the lock and queues the
 * result in ready_. WriteReady hands results to the consumer in order and waits when too many are
 * pending. One mutex and one condition variable guard the queues, and the spare vectors recycle
 * buffers in both directions.
 */
#include "speech/output/conversion_pipeline.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace orvane {

ConversionPipeline::ConversionPipeline(PipelineLimits limits) : limits_(limits) {}

ConversionPipeline::~ConversionPipeline() {
    {
        // stopping_ is set under the lock before notifying so that Run's wait cannot miss it. Run
        // returns at its next wake and leaves any waiting steps unconverted.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

HRESULT ConversionPipeline::Configure(const PcmFormat& output) {
    Reset();
    const HRESULT status = converter_.Configure(output);
    if (Succeeded(status)) output_ = output;
    return status;
}

HRESULT ConversionPipeline::Write(const std::int16_t* samples, std::size_t count,
                                  const ByteConsumer& consumer) {
    if (count == 0) return S_OK;
    if (samples == nullptr) return E_POINTER;
    // With the native format, or when no thread could start, the converter runs on this thread and
    // produces the same bytes.
    if (IsIdentity() || !StartThread()) return converter_.Write(samples, count, consumer);
    for (std::size_t offset = 0; offset < count; offset += limits_.stepSamples) {
        const std::size_t step = std::min(limits_.stepSamples, count - offset);
        const HRESULT status = HandOver(samples + offset, step, consumer);
        if (Failed(status)) return Abandon(status);
    }
    // An `ahead` of 0 waits until every step handed over has been written, so nothing stays under
    // way once Write returns.
    const HRESULT status = WriteReady(0, consumer);
    return Failed(status) ? Abandon(status) : S_OK;
}

HRESULT ConversionPipeline::Finish(const ByteConsumer& consumer) {
    // Nothing is under way between calls: the resampler's tail is drained here.
    return converter_.Finish(consumer);
}

void ConversionPipeline::Reset() {
    std::unique_lock lock(mutex_);
    DropUnderWay(lock);
    converter_.Reset();
}

bool ConversionPipeline::StartThread() {
    if (thread_.joinable()) return true;
    if (threadFailed_) return false;
    try {
        thread_ = std::thread([this] { Run(); });
        return true;
    } catch (const std::system_error&) {
        // Converting on the caller's thread makes the same bytes, only slower.
        threadFailed_ = true;
        return false;
    }
}

void ConversionPipeline::Run() {
    pthread_setname_np(pthread_self(), "orvane-convert");
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        Step step = std::move(waiting_.front());
        waiting_.pop_front();
        Converted converted;
        if (!spareBytes_.empty()) {
            converted.bytes = std::move(spareBytes_.back());
            spareBytes_.pop_back();
        }
        // converting_ marks that converter_ is in use without the lock. DropUnderWay waits for it
        // to clear before anyone resets the converter.
        converting_ = true;
        lock.unlock();
        converted.status = converter_.ConvertInto(step.samples.data(), step.count, &converted.bytes,
                                                  &converted.size);
        lock.lock();
        converting_ = false;
        spareSamples_.push_back(std::move(step.samples));
        ready_.push_back(std::move(converted));
        changed_.notify_all();
    }
}

HRESULT ConversionPipeline::HandOver(const std::int16_t* samples, std::size_t count,
                                     const ByteConsumer& consumer) {
    // Writes whatever is ready, and waits while more than stepsAhead - 1 steps are under way.
    // After this hand-over at most stepsAhead are pending: with the default 4, a fifth step waits
    // until the first has been written.
    const HRESULT status = WriteReady(limits_.stepsAhead - 1, consumer);
    if (Failed(status)) return status;
    Step step;
    {
        std::lock_guard lock(mutex_);
        if (!spareSamples_.empty()) {
            step.samples = std::move(spareSamples_.back());
            spareSamples_.pop_back();
        }
    }
    // A recycled buffer grows only when it is smaller than the step, so a long text soon stops
    // allocating.
    if (step.samples.size() < count) step.samples.resize(count);
    std::memcpy(step.samples.data(), samples, count * sizeof(std::int16_t));
    step.count = count;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(step));
        ++underWay_;
    }
    changed_.notify_all();
    return S_OK;
}

// Writes the converted steps in order, and waits for more while over
// `ahead` steps are under way.
HRESULT ConversionPipeline::WriteReady(std::size_t ahead, const ByteConsumer& consumer) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (ready_.empty()) {
            if (underWay_ <= ahead) return S_OK;
            // This waits only when nothing is ready yet more than `ahead` steps are pending. Run
            // notifies after each result it queues.
            changed_.wait(lock, [this] { return !ready_.empty(); });
        }
        Converted converted = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        // A failed conversion travels in its step's place, so it is reported in order and still
        // counted as written.
        HRESULT status = converted.status;
        if (Succeeded(status) && converted.size > 0)
            status = consumer(converted.bytes.data(), converted.size);
        lock.lock();
        // underWay_ drops only after the consumer returns, so a step that is being written still
        // counts against the limit.
        --underWay_;
        spareBytes_.push_back(std::move(converted.bytes));
        if (Failed(status)) return status;
    }
}

HRESULT ConversionPipeline::Abandon(HRESULT status) {
    Reset();
    return status;
}

void ConversionPipeline::DropUnderWay(std::unique_lock<std::mutex>& lock) {
    for (Step& step : waiting_) spareSamples_.push_back(std::move(step.samples));
    waiting_.clear();
    // The step the thread is converting cannot be recalled, so this waits for it and then discards
    // its result with the others. Since waiting_ is already empty, Run takes nothing more, and
    // Reset may then clear the converter.
    changed_.wait(lock, [this] { return !converting_; });
    for (Converted& converted : ready_) spareBytes_.push_back(std::move(converted.bytes));
    ready_.clear();
    underWay_ = 0;
}

}  // namespace orvane
