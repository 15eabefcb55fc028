/*
 * Collects the sound of pieces rendered side by side into per-piece slots and lets one writing
 * thread pass it to the output strictly by piece index. Helper threads call WaitForTurn, Append
 * and Finish. Run empties the head slot chunk by chunk, then pops the slot once it is finished and
 * moves head_ on. One mutex guards all state, and one condition variable, notified after every
 * change, wakes both sides. Stop or any failure sets stopped_, which releases every wait.
 */
#include "speech/espeak/ordered_writer.h"

#include <utility>

namespace orvane::espeak {

OrderedWriter::OrderedWriter(WriterLimits limits) : limits_(limits) {
    // With zero, WaitForTurn's test index < head_ + 0 could never hold and every helper would wait
    // forever; one keeps at least the head piece going.
    if (limits_.piecesInFlight == 0) limits_.piecesInFlight = 1;
}

// Grows the deque up to the slot for index, giving each new slot its absolute index. For example,
// with head_ 4 and an empty deque, index 6 creates slots 4, 5 and 6 and returns slots_[2]. Callers
// rule out index < head_ first, since the offset is unsigned.
OrderedWriter::Slot& OrderedWriter::SlotFor(std::size_t index) {
    while (slots_.size() <= index - head_) {
        slots_.emplace_back();
        slots_.back().index = head_ + slots_.size() - 1;
    }
    return slots_[index - head_];
}

std::size_t OrderedWriter::SamplesAhead() const {
    std::size_t total = 0;
    // Starts at 1 to skip the head slot, whose sound goes straight out and counts against no
    // shared bound.
    for (std::size_t i = 1; i < slots_.size(); ++i) total += slots_[i].samples;
    return total;
}

bool OrderedWriter::WaitForTurn(std::size_t index) {
    std::unique_lock lock(mutex_);
    // With head_ 2 and three pieces in flight, pieces 2, 3 and 4 may start; piece 5 waits until
    // Run has passed piece 2.
    changed_.wait(lock, [&] { return stopped_ || index < head_ + limits_.piecesInFlight; });
    return !stopped_;
}

bool OrderedWriter::Append(std::size_t index, SampleChunk* chunk) {
    if (chunk->empty()) return !Stopped();
    std::unique_lock lock(mutex_);
    // The head piece waits only on its own pieceSamples bound, while a piece ahead also waits as
    // long as all pieces ahead together hold aheadSamples or more.
    changed_.wait(lock, [&] {
        if (stopped_ || index < head_) return true;
        if (SlotFor(index).samples >= limits_.pieceSamples) return false;
        return index == head_ || SamplesAhead() < limits_.aheadSamples;
    });
    if (stopped_ || index < head_) return false;
    Slot& slot = SlotFor(index);
    slot.samples += chunk->size();
    slot.chunks.push_back(std::move(*chunk));
    // The caller gets a spare buffer back, so its next read reuses memory; spareSamples_ counts
    // capacity, so it drops by the spare's capacity.
    if (!spare_.empty()) {
        *chunk = std::move(spare_.back());
        spare_.pop_back();
        spareSamples_ -= chunk->capacity();
    } else {
        *chunk = {};
    }
    chunk->clear();
    changed_.notify_all();
    return true;
}

void OrderedWriter::Finish(std::size_t index, const TextPiece& piece, HRESULT status) {
    std::lock_guard lock(mutex_);
    // A piece Run has already passed is ignored. The stored status is acted on only after the
    // slot's chunks are written.
    if (index < head_) return;
    Slot& slot = SlotFor(index);
    slot.finished = true;
    slot.status = status;
    slot.piece = piece;
    changed_.notify_all();
}

void OrderedWriter::SetPieceCount(std::size_t count) {
    std::lock_guard lock(mutex_);
    count_ = count;
    changed_.notify_all();
}

// Emptied chunks are kept for the helpers' next reads, up to what the pieces
// ahead of the head may hold anyway: a long text then allocates (and the heap
// gives back and faults in again) next to nothing per message, and the peak
// stays where the bounds put it.
void OrderedWriter::Recycle(SampleChunk&& chunk) {
    // With the default limits this is 2^21 + 2^20 = 3,145,728 samples of kept capacity; a chunk
    // that would go past it is freed instead.
    const std::size_t bound = limits_.aheadSamples + limits_.pieceSamples;
    if (spareSamples_ + chunk.capacity() > bound) return;
    spareSamples_ += chunk.capacity();
    spare_.push_back(std::move(chunk));
}

HRESULT OrderedWriter::Run(const PieceOutput& output) {
    std::unique_lock lock(mutex_);
    auto stopWith = [&](HRESULT status) {
        if (!stopped_) {
            stopped_ = true;
            stopStatus_ = status;
        }
        changed_.notify_all();
        return stopStatus_;
    };
    for (;;) {
        changed_.wait(lock, [&] {
            // count_ starts at the largest size_t, so Run cannot end for lack of pieces before
            // SetPieceCount is called.
            return stopped_ || head_ >= count_ ||
                   (!slots_.empty() && (!slots_.front().chunks.empty() || slots_.front().finished));
        });
        if (stopped_) return stopStatus_;
        if (head_ >= count_) return S_OK;
        Slot& head = slots_.front();
        if (!head.chunks.empty()) {
            SampleChunk chunk = std::move(head.chunks.front());
            head.chunks.pop_front();
            head.samples -= chunk.size();
            // The head's samples just fell, which may bring them under pieceSamples and release
            // its helper from Append.
            changed_.notify_all();
            lock.unlock();
            const HRESULT status = output.write(chunk.data(), chunk.size());
            lock.lock();
            Recycle(std::move(chunk));
            if (Failed(status)) return stopWith(status);
            continue;
        }
        // A failed piece stops the text only once all its handed-in chunks are written, so the
        // pieces before it and its partial sound reach the output.
        if (Failed(head.status)) return stopWith(head.status);
        const TextPiece piece = head.piece;
        slots_.pop_front();
        ++head_;
        // Moving head_ frees a place in flight for WaitForTurn, and the next slot's samples no
        // longer count as ahead.
        changed_.notify_all();
        if (output.pieceWritten) {
            lock.unlock();
            const HRESULT status = output.pieceWritten(piece);
            lock.lock();
            if (Failed(status)) return stopWith(status);
        }
    }
}

void OrderedWriter::Stop(HRESULT status) {
    std::lock_guard lock(mutex_);
    // As in Run's stopWith, the first stop's status is kept.
    if (!stopped_) {
        stopped_ = true;
        stopStatus_ = status;
    }
    changed_.notify_all();
}

bool OrderedWriter::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::size_t OrderedWriter::Written() const {
    std::lock_guard lock(mutex_);
    return head_;
}

}  // namespace orvane::espeak
