// The converter on a thread of its own: the same bytes as the converter alone
// for every format, all written on the caller's thread before each call
// returns; failed writes end a call cleanly; and it never reads more than a
// few steps ahead of what it has written.
#include "speech/output/conversion_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "speech/format_catalogue.h"
#include "tests/tools/wav_analysis.h"

namespace orvane {
namespace {

using testing::Sine;

// Speech-like enough for the resampler: two tones and some noise.
std::vector<std::int16_t> Signal(double seconds, unsigned seed) {
    std::vector<std::int16_t> out = Sine(220.0, seconds, 0.3);
    const std::vector<std::int16_t> high = Sine(3100.0, seconds, 0.2);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-2000, 2000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(out[i] + high[i] + noise(random));
    return out;
}

// Chunk sizes as the engine hands them: tiny, odd, a step and a bit, many steps.
constexpr std::size_t kChunks[] = {1, 7, 1000, 4097, 333, 40000, 8192, 20000, 3};

struct Collected {
    std::vector<std::uint8_t> bytes;
    bool onCallerThread = true;
};

template <typename Converter>
HRESULT WriteInChunks(Converter& converter, const std::vector<std::int16_t>& samples,
                      const ByteConsumer& consumer) {
    std::size_t offset = 0;
    for (std::size_t k = 0; offset < samples.size(); ++k) {
        const std::size_t chunk =
            std::min(kChunks[k % std::size(kChunks)], samples.size() - offset);
        const HRESULT status = converter.Write(samples.data() + offset, chunk, consumer);
        if (Failed(status)) return status;
        offset += chunk;
    }
    return S_OK;
}

// Two texts, one after the other, through either converter.
template <typename Converter>
Collected ConvertTexts(Converter& converter, const PcmFormat& format,
                       const std::vector<std::vector<std::int16_t>>& texts) {
    Collected out;
    const std::thread::id caller = std::this_thread::get_id();
    const ByteConsumer collect = [&](const std::uint8_t* bytes, std::size_t count) {
        if (std::this_thread::get_id() != caller) out.onCallerThread = false;
        EXPECT_EQ(count % format.BlockAlign(), 0u);
        out.bytes.insert(out.bytes.end(), bytes, bytes + count);
        return S_OK;
    };
    EXPECT_EQ(converter.Configure(format), S_OK);
    for (const auto& text : texts) {
        EXPECT_EQ(WriteInChunks(converter, text, collect), S_OK);
        EXPECT_EQ(converter.Finish(collect), S_OK);
    }
    return out;
}

std::string FormatName(const ::testing::TestParamInfo<SPSTREAMFORMAT>& info) {
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(info.param);
    return std::to_string(wave.nSamplesPerSec) + "Hz_" + std::to_string(wave.wBitsPerSample) +
           "bit_" + (wave.nChannels == 2 ? "stereo" : "mono");
}

class PipelineEveryFormat : public ::testing::TestWithParam<SPSTREAMFORMAT> {};

TEST_P(PipelineEveryFormat, WritesTheConvertersBytesOnTheCallersThread) {
    const PcmFormat format = PcmFormatOf(WaveFormatOfCatalogueId(GetParam()));
    const std::vector<std::vector<std::int16_t>> texts = {Signal(3.0, 1), Signal(1.3, 2)};
    FormatConverter alone;
    const Collected expected = ConvertTexts(alone, format, texts);
    // Small steps, few ahead: the caller waits for the thread again and again.
    ConversionPipeline pipeline(PipelineLimits{4096, 2});
    const Collected piped = ConvertTexts(pipeline, format, texts);
    EXPECT_TRUE(piped.onCallerThread);
    ASSERT_EQ(piped.bytes.size(), expected.bytes.size());
    EXPECT_TRUE(piped.bytes == expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, PipelineEveryFormat,
                         ::testing::Range<SPSTREAMFORMAT>(kFirstCatalogueId, kLastCatalogueId + 1),
                         FormatName);

constexpr PcmFormat k48kStereo{48000, 2, 16};

TEST(ConversionPipeline, EveryCallIsWrittenBeforeItReturnsSoAPurgeLosesNothingHandedIn) {
    const std::vector<std::int16_t> before = Signal(3.0, 3);
    const std::vector<std::int16_t> next = Signal(1.0, 4);
    FormatConverter alone;
    ASSERT_EQ(alone.Configure(k48kStereo), S_OK);
    ConversionPipeline pipeline(PipelineLimits{4096, 3});
    ASSERT_EQ(pipeline.Configure(k48kStereo), S_OK);
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> piped;
    auto into = [](std::vector<std::uint8_t>* out) {
        return [out](const std::uint8_t* b, std::size_t n) {
            out->insert(out->end(), b, b + n);
            return S_OK;
        };
    };
    ASSERT_EQ(alone.Write(before.data(), before.size(), into(&expected)), S_OK);
    ASSERT_EQ(pipeline.Write(before.data(), before.size(), into(&piped)), S_OK);
    // All of the call's sound by the time it returns, but what the resampler
    // holds back for its filter (which depends on how the calls were cut).
    const std::size_t shorter = std::min(piped.size(), expected.size());
    EXPECT_TRUE(std::equal(piped.begin(), piped.begin() + shorter, expected.begin()));
    const double bytesPerNative = 48000.0 / 22050 * k48kStereo.BlockAlign();
    EXPECT_LT(double(std::max(piped.size(), expected.size()) - shorter), 2000 * bytesPerNative);
    EXPECT_GT(double(piped.size()), double(before.size() - 2000) * bytesPerNative);
    // A purge, then a new text: what the resampler held is gone.
    alone.Reset();
    pipeline.Reset();
    for (auto* out : {&expected, &piped}) out->clear();
    ASSERT_EQ(alone.Write(next.data(), next.size(), into(&expected)), S_OK);
    ASSERT_EQ(alone.Finish(into(&expected)), S_OK);
    ASSERT_EQ(pipeline.Write(next.data(), next.size(), into(&piped)), S_OK);
    ASSERT_EQ(pipeline.Finish(into(&piped)), S_OK);
    EXPECT_TRUE(piped == expected);
}

TEST(ConversionPipeline, AFailedWriteEndsTheTextAndTheNextOneIsWhole) {
    const std::vector<std::int16_t> text = Signal(2.0, 5);
    FormatConverter alone;
    const Collected clean = ConvertTexts(alone, k48kStereo, {text});

    ConversionPipeline pipeline(PipelineLimits{4096, 3});
    ASSERT_EQ(pipeline.Configure(k48kStereo), S_OK);
    int calls = 0;
    const ByteConsumer failThird = [&](const std::uint8_t*, std::size_t) {
        return ++calls == 3 ? SPERR_FILE_WRITE : S_OK;
    };
    HRESULT status = WriteInChunks(pipeline, text, failThird);
    if (Succeeded(status)) status = pipeline.Finish(failThird);
    EXPECT_EQ(status, SPERR_FILE_WRITE);
    EXPECT_EQ(calls, 3) << "nothing is written after the failure";

    std::vector<std::uint8_t> out;
    const ByteConsumer collect = [&](const std::uint8_t* b, std::size_t n) {
        out.insert(out.end(), b, b + n);
        return S_OK;
    };
    ASSERT_EQ(WriteInChunks(pipeline, text, collect), S_OK);
    ASSERT_EQ(pipeline.Finish(collect), S_OK);
    EXPECT_TRUE(out == clean.bytes);
}

// The first write comes once a step is converted; by then the pipeline must
// have read no more than its steps ahead of the caller's samples. Whatever it
// reads later sees what the caller's buffer holds then: silence from here on.
TEST(ConversionPipeline, ReadsAtMostItsStepsAhead) {
    const PipelineLimits limits{4096, 3};
    std::vector<std::int16_t> text = Signal(4.0, 6);
    const std::size_t unread = limits.stepsAhead * limits.stepSamples;
    ConversionPipeline pipeline(limits);
    ASSERT_EQ(pipeline.Configure(k48kStereo), S_OK);
    std::vector<std::uint8_t> out;
    ASSERT_EQ(pipeline.Write(text.data(), text.size(),
                             [&](const std::uint8_t* b, std::size_t n) {
                                 if (out.empty()) std::fill(text.begin() + unread, text.end(), 0);
                                 out.insert(out.end(), b, b + n);
                                 return S_OK;
                             }),
              S_OK);
    const double bytesPerNative = 48000.0 / 22050 * k48kStereo.BlockAlign();
    // Past the resampler's reach into the samples around it, the file is silent.
    constexpr std::size_t kFilterReach = 2000;
    const auto silentFrom =
        static_cast<std::size_t>(double(unread + kFilterReach) * bytesPerNative);
    ASSERT_LT(silentFrom, out.size());
    EXPECT_TRUE(std::all_of(out.begin() + silentFrom, out.end(), [](auto b) { return b == 0; }));
    const auto soundUntil =
        static_cast<std::size_t>(double(unread - kFilterReach) * bytesPerNative);
    EXPECT_FALSE(std::all_of(out.begin() + soundUntil - 4096, out.begin() + soundUntil,
                             [](auto b) { return b == 0; }));
}

TEST(ConversionPipeline, NativeSamplesGoStraightThrough) {
    ConversionPipeline pipeline;
    ASSERT_EQ(pipeline.Configure(kNativePcmFormat), S_OK);
    const std::vector<std::int16_t> text = Signal(0.5, 7);
    const std::uint8_t* seen = nullptr;
    ASSERT_EQ(pipeline.Write(text.data(), text.size(),
                             [&](const std::uint8_t* bytes, std::size_t n) {
                                 seen = bytes;
                                 EXPECT_EQ(n, text.size() * 2);
                                 return S_OK;
                             }),
              S_OK);
    EXPECT_EQ(seen, reinterpret_cast<const std::uint8_t*>(text.data())) << "no copy, no thread";
}

}  // namespace
}  // namespace orvane
