// Puts pieces of a text rendered side by side into one output strictly in
// their order. Helpers hand in the sound of their pieces as it comes; the
// piece at the head goes straight through, pieces ahead of it wait in
// buffers of bounded size, together bounded too, and only a few pieces may
// be ahead at all: past any bound the helper's thread waits, so memory grows
// neither with the text nor with the number of cores.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "speech/espeak/protocol.h"
#include "speech/espeak/text_pieces.h"
#include "speech/status.h"

namespace orvane::espeak {

// Where the writer puts the sound, in order: samples (the writer's own
// buffer, free to change in place), and each piece once all of its samples
// went through.
struct PieceOutput {
    std::function<HRESULT(std::int16_t* samples, std::size_t count)> write;
    std::function<HRESULT(const TextPiece& piece)> pieceWritten;
};

struct WriterLimits {
    // Samples a piece ahead of the head may hold before its helper waits:
    // 2 MB, 47 s of native sound, half a piece. Helpers that start side by
    // side wait once, and from then on each is half a piece behind the other.
    std::size_t pieceSamples = 1u << 20;
    // Pieces that may be under way at once, the head included.
    std::size_t piecesInFlight = 3;
    // Samples all the pieces ahead of the head may hold together, however
    // many helpers render: 4 MB, what two cores' pieces ahead need.
    std::size_t aheadSamples = 2u << 20;
};

class OrderedWriter {
  public:
    explicit OrderedWriter(WriterLimits limits = {});
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // ---- the helpers' side, any thread ----

    // Waits until piece `index` may be rendered; false once stopped.
    bool WaitForTurn(std::size_t index);
    // Hands over the samples in `*chunk` (the vector is swapped for an empty
    // one); waits while the piece's buffer is full. False once stopped.
    bool Append(std::size_t index, SampleChunk* chunk);
    // The piece is complete (S_OK) or failed; a failure ends the text after
    // the pieces before it were written.
    void Finish(std::size_t index, const TextPiece& piece, HRESULT status);
    // No piece has an index of `count` or more.
    void SetPieceCount(std::size_t count);

    // ---- the writing thread ----

    // Writes pieces in order until all are written (S_OK), one failed (its
    // status), the output failed (its status) or Stop was called (the stop's
    // status).
    HRESULT Run(const PieceOutput& output);

    // Ends everything at once: Run and every wait return. Any thread.
    void Stop(HRESULT status);
    bool Stopped() const;

    // Pieces written so far.
    std::size_t Written() const;

  private:
    struct Slot {
        std::size_t index = 0;
        std::deque<SampleChunk> chunks;
        std::size_t samples = 0;
        bool finished = false;
        HRESULT status = S_OK;
        TextPiece piece;
    };

    Slot* FindSlot(std::size_t index);
    std::size_t SamplesAhead() const;  // under mutex_: held by pieces after the head
    Slot& SlotFor(std::size_t index);
    void Recycle(SampleChunk&& chunk);

    WriterLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot> slots_;          // by index, from the head on
    std::vector<SampleChunk> spare_;  // emptied chunks for reuse
    std::size_t spareSamples_ = 0;    // their capacity
    std::size_t head_ = 0;
    std::size_t count_ = static_cast<std::size_t>(-1);
    bool stopped_ = false;
    HRESULT stopStatus_ = S_OK;
};

}  // namespace orvane::espeak
