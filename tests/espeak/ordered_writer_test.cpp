// Pieces finished in any order reach the output in the text's order, within
// the writer's bounds, and a failure anywhere ends the text at that piece.
#include "speech/espeak/ordered_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace orvane::espeak {
namespace {

using namespace std::chrono_literals;

// Records what reaches the output: samples and the pieces in order.
struct Recorder {
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> pieces;
    HRESULT failWith = S_OK;
    std::size_t failAfterSamples = static_cast<std::size_t>(-1);

    PieceOutput Output() {
        return {[this](std::int16_t* data, std::size_t count) {
                    if (samples.size() + count > failAfterSamples) return failWith;
                    samples.insert(samples.end(), data, data + count);
                    return S_OK;
                },
                [this](const TextPiece& piece) {
                    pieces.push_back(piece.begin);
                    return S_OK;
                }};
    }
};

// Piece i is `chunks` chunks of the value i, handed in by `worker` threads
// in turn, with a pause that makes later pieces finish first.
void Feed(OrderedWriter& writer, std::size_t index, int chunks, std::chrono::milliseconds pause,
          HRESULT status = S_OK) {
    if (!writer.WaitForTurn(index)) return;
    for (int c = 0; c < chunks; ++c) {
        SampleChunk chunk(100, static_cast<std::int16_t>(index));
        if (!writer.Append(index, &chunk)) return;
        EXPECT_TRUE(chunk.empty()) << "the writer took the samples";
        std::this_thread::sleep_for(pause);
    }
    writer.Finish(index, {index, index + 1}, status);
}

std::vector<std::int16_t> Expected(std::size_t pieces, int chunks) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < pieces; ++i) out.insert(out.end(), chunks * 100, std::int16_t(i));
    return out;
}

TEST(OrderedWriter, PiecesFinishedOutOfOrderAreWrittenInOrder) {
    OrderedWriter writer({1000, 4});
    Recorder recorder;
    constexpr std::size_t kPieces = 12;
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < 3; ++worker) {
        workers.emplace_back([&, worker] {
            // The first worker is slow: the pieces of the others finish first.
            const auto pause = worker == 0 ? 8ms : 1ms;
            for (std::size_t i = worker; i < kPieces; i += 3) Feed(writer, i, 3, pause);
        });
    }
    writer.SetPieceCount(kPieces);
    EXPECT_EQ(writer.Run(recorder.Output()), S_OK);
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(recorder.samples, Expected(kPieces, 3));
    std::vector<std::size_t> order(kPieces);
    for (std::size_t i = 0; i < kPieces; ++i) order[i] = i;
    EXPECT_EQ(recorder.pieces, order);
    EXPECT_EQ(writer.Written(), kPieces);
}

TEST(OrderedWriter, PiecesAheadWaitWithinTheBounds) {
    // Room for 150 samples per piece and two pieces under way.
    OrderedWriter writer({150, 2});
    std::atomic<int> appendedAhead{0};
    std::atomic<bool> thirdStarted{false};
    std::thread ahead([&] {
        ASSERT_TRUE(writer.WaitForTurn(1));
        for (int c = 0; c < 3; ++c) {
            SampleChunk chunk(100, 1);
            if (!writer.Append(1, &chunk)) return;
            ++appendedAhead;
        }
        writer.Finish(1, {1, 2}, S_OK);
    });
    std::thread third([&] {
        if (!writer.WaitForTurn(2)) return;
        thirdStarted = true;
        writer.Finish(2, {2, 3}, S_OK);
    });
    std::this_thread::sleep_for(100ms);
    // Piece 1 holds 200 samples: its third chunk waits for the head to move.
    EXPECT_EQ(appendedAhead.load(), 2);
    EXPECT_FALSE(thirdStarted.load()) << "only two pieces may be under way";
    std::thread head([&] { Feed(writer, 0, 1, 0ms); });
    writer.SetPieceCount(3);
    Recorder recorder;
    EXPECT_EQ(writer.Run(recorder.Output()), S_OK);
    head.join();
    ahead.join();
    third.join();
    EXPECT_EQ(appendedAhead.load(), 3);
    EXPECT_TRUE(thirdStarted.load());
    EXPECT_EQ(recorder.samples.size(), 400u);
}

TEST(OrderedWriter, PiecesAheadHoldNoMoreTogetherHoweverManyRender) {
    // Eight pieces under way, 150 samples each, 250 for all those ahead.
    OrderedWriter writer({150, 8, 250});
    std::atomic<int> appendedAhead{0};
    std::vector<std::thread> ahead;
    for (std::size_t index = 1; index <= 4; ++index) {
        ahead.emplace_back([&, index] {
            if (!writer.WaitForTurn(index)) return;
            for (int c = 0; c < 2; ++c) {
                SampleChunk chunk(100, static_cast<std::int16_t>(index));
                if (!writer.Append(index, &chunk)) return;
                ++appendedAhead;
            }
            writer.Finish(index, {index, index + 1}, S_OK);
        });
    }
    std::this_thread::sleep_for(150ms);
    // Each piece alone could take two chunks; together they stop past 250.
    EXPECT_EQ(appendedAhead.load(), 3);
    std::thread head([&] { Feed(writer, 0, 1, 0ms); });
    writer.SetPieceCount(5);
    Recorder recorder;
    EXPECT_EQ(writer.Run(recorder.Output()), S_OK);
    head.join();
    for (auto& thread : ahead) thread.join();
    EXPECT_EQ(appendedAhead.load(), 8);
    EXPECT_EQ(recorder.samples.size(), 900u);
}

TEST(OrderedWriter, AFailedPieceEndsTheTextAfterThePiecesBeforeIt) {
    OrderedWriter writer({1000, 4});
    std::thread workers([&] {
        // Piece 2 fails after it wrote some sound; piece 3 finished before it.
        Feed(writer, 3, 2, 0ms);
        Feed(writer, 2, 1, 0ms, SPERR_ENGINE_CRASHED);
        Feed(writer, 0, 2, 0ms);
        Feed(writer, 1, 2, 0ms);
    });
    writer.SetPieceCount(5);
    Recorder recorder;
    EXPECT_EQ(writer.Run(recorder.Output()), SPERR_ENGINE_CRASHED);
    workers.join();
    EXPECT_EQ(recorder.pieces, (std::vector<std::size_t>{0, 1}));
    // Pieces 0 and 1 whole, the failed piece's sound so far, nothing after.
    auto expected = Expected(2, 2);
    expected.insert(expected.end(), 100, 2);
    EXPECT_EQ(recorder.samples, expected);
    EXPECT_TRUE(writer.Stopped());
    EXPECT_FALSE(writer.WaitForTurn(4));
}

TEST(OrderedWriter, AFailingOutputStopsEveryHelper) {
    OrderedWriter writer({1000, 3});
    Recorder recorder;
    recorder.failWith = SPERR_FILE_WRITE;
    recorder.failAfterSamples = 250;
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < 3; ++i) {
        workers.emplace_back([&, i] {
            if (!writer.WaitForTurn(i)) return;
            for (;;) {  // an endless piece: only the writer can end it
                SampleChunk chunk(100, 0);
                if (!writer.Append(i, &chunk)) return;
            }
        });
    }
    EXPECT_EQ(writer.Run(recorder.Output()), SPERR_FILE_WRITE);
    for (auto& worker : workers) worker.join();  // every one was let go
    EXPECT_EQ(recorder.samples.size(), 200u);
    SampleChunk late(100, 0);
    EXPECT_FALSE(writer.Append(1, &late));
}

TEST(OrderedWriter, StopFromAnyThreadEndsTheRunAndEveryWait) {
    OrderedWriter writer({100, 2});
    std::thread waiting([&] { EXPECT_FALSE(writer.WaitForTurn(5)); });
    std::thread full([&] {
        ASSERT_TRUE(writer.WaitForTurn(1));
        SampleChunk chunk(100, 1);
        ASSERT_TRUE(writer.Append(1, &chunk));
        chunk.assign(100, 1);
        EXPECT_FALSE(writer.Append(1, &chunk)) << "a full piece waits until the stop";
    });
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        writer.Stop(SPERR_PURGED);
    });
    Recorder recorder;
    EXPECT_EQ(writer.Run(recorder.Output()), SPERR_PURGED);
    for (std::thread* thread : {&waiting, &full, &stopper}) thread->join();
    EXPECT_TRUE(recorder.samples.empty());
}

TEST(OrderedWriter, NoPiecesIsDoneAtOnce) {
    OrderedWriter writer;
    writer.SetPieceCount(0);
    Recorder recorder;
    EXPECT_EQ(writer.Run(recorder.Output()), S_OK);
    EXPECT_TRUE(recorder.pieces.empty());
}

}  // namespace
}  // namespace orvane::espeak
