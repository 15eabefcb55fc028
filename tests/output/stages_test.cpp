// The volume gain and the libsonic slow-down.
#include <gtest/gtest.h>

#include "speech/output/audio_stages.h"
#include "tests/tools/wav_analysis.h"

namespace orvane {
namespace {

using testing::Peak;
using testing::Sine;
using testing::ZeroCrossingHz;

// Volume is a percentage applied linearly: 50 halves the peak, 0 silences, and 250 must act as
// 100; the appended -32768 makes the full-scale peak 32768, the one int16 whose magnitude has no
// positive counterpart.
TEST(ApplyVolume, ScalesLinearlyWithoutClipping) {
    struct Case {
        std::uint16_t volume;
        double expectedPeakRatio;
    };
    for (const Case c : {Case{100, 1.0}, Case{50, 0.5}, Case{25, 0.25}, Case{1, 0.01}, Case{0, 0.0},
                         Case{250, 1.0}}) {
        std::vector<std::int16_t> samples = Sine(440.0, 0.2, 1.0);
        samples.push_back(-32768);
        const std::vector<std::int16_t> original = samples;
        ApplyVolume(samples.data(), samples.size(), c.volume);
        // The peak must lie within 2 of 32768 times the ratio, e.g. 16384 ± 2 at volume 50.
        EXPECT_NEAR(Peak(samples), 32768 * c.expectedPeakRatio, 2) << c.volume;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Same sign, never louder: nothing wraps or clips.
            ASSERT_LE(std::abs(int{samples[i]}), std::abs(int{original[i]}));
            ASSERT_FALSE((samples[i] > 0 && original[i] < 0) ||
                         (samples[i] < 0 && original[i] > 0));
        }
        // At 100 and above the samples must come back bit for bit unchanged.
        if (c.volume >= 100) {
            EXPECT_EQ(samples, original);
        }
    }
}

// A voiced, speech-like signal: a 150 Hz tone with harmonics.
std::vector<std::int16_t> Voiced(double seconds) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * 22050));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / 22050;
        const double v = 0.5 * std::sin(2 * M_PI * 150 * t) + 0.2 * std::sin(2 * M_PI * 300 * t) +
                         0.1 * std::sin(2 * M_PI * 450 * t);
        // The harmonic amplitudes sum to at most 0.8, and the further 0.9 keeps the peak near 0.72
        // of full scale, so the cast never overflows.
        out[i] = static_cast<std::int16_t>(v * 32767 * 0.9);
    }
    return out;
}

// Stretches `in` in 512-sample pieces and returns everything the stretcher passes on, including
// what Finish flushes.
std::vector<std::int16_t> Stretch(float speed, const std::vector<std::int16_t>& in) {
    SpeedStretcher stretcher;
    EXPECT_EQ(stretcher.SetSpeed(speed), S_OK);
    std::vector<std::int16_t> out;
    const SampleConsumer collect = [&](const std::int16_t* s, std::size_t n) {
        out.insert(out.end(), s, s + n);
        return S_OK;
    };
    for (std::size_t offset = 0; offset < in.size(); offset += 512) {
        EXPECT_EQ(stretcher.Write(in.data() + offset,
                                  std::min<std::size_t>(512, in.size() - offset), collect),
                  S_OK);
    }
    EXPECT_EQ(stretcher.Finish(collect), S_OK);
    return out;
}

TEST(SpeedStretcher, HalfSpeedDoublesLengthAndKeepsPitch) {
    const std::vector<std::int16_t> in = Voiced(2.0);
    for (float speed : {0.5f, 0.8f}) {
        const std::vector<std::int16_t> out = Stretch(speed, in);
        // Length must scale by 1/speed within 5 %: at 0.5 the output is 2.0 ± 0.1 times the input,
        // at 0.8 it is 1.25 ± 0.0625.
        EXPECT_NEAR(double(out.size()) / double(in.size()), 1.0 / speed, 0.05 / speed) << speed;
        const std::size_t margin = out.size() / 10;
        // The zero-crossing rate of the middle eight tenths must match the input's within 4.5 Hz,
        // so slowing down must not lower the pitch.
        EXPECT_NEAR(ZeroCrossingHz(out, 22050, margin, out.size() - margin),
                    ZeroCrossingHz(in, 22050), 150 * 0.03)
            << speed;
    }
}

TEST(SpeedStretcher, SpeedOnePassesSamplesThrough) {
    const std::vector<std::int16_t> in = Voiced(0.5);
    // Speed 1 must be an exact pass-through.
    EXPECT_EQ(Stretch(1.0f, in), in);
}

// Zero, negative, 100 and NaN are refused, while one third is accepted.
TEST(SpeedStretcher, RefusesSpeedsOutOfRange) {
    SpeedStretcher stretcher;
    EXPECT_EQ(stretcher.SetSpeed(0.0f), E_INVALIDARG);
    EXPECT_EQ(stretcher.SetSpeed(-1.0f), E_INVALIDARG);
    EXPECT_EQ(stretcher.SetSpeed(100.0f), E_INVALIDARG);
    EXPECT_EQ(stretcher.SetSpeed(std::nanf("")), E_INVALIDARG);
    EXPECT_EQ(stretcher.SetSpeed(1.0f / 3), S_OK);
}

TEST(SpeedStretcher, ResetDropsHeldSamples) {
    const std::vector<std::int16_t> in = Voiced(1.0);
    const std::vector<std::int16_t> clean = Stretch(0.5f, in);

    SpeedStretcher stretcher;
    ASSERT_EQ(stretcher.SetSpeed(0.5f), S_OK);
    const std::vector<std::int16_t> other = Sine(900.0, 0.3, 0.8);
    ASSERT_EQ(stretcher.Write(other.data(), other.size(),
                              [](const std::int16_t*, std::size_t) { return S_OK; }),
              S_OK);
    // Reset without Finish: the 900 Hz samples still held must vanish, so the later output equals
    // the fresh stretcher's exactly.
    stretcher.Reset();
    std::vector<std::int16_t> out;
    const SampleConsumer collect = [&](const std::int16_t* s, std::size_t n) {
        out.insert(out.end(), s, s + n);
        return S_OK;
    };
    for (std::size_t offset = 0; offset < in.size(); offset += 512) {
        ASSERT_EQ(stretcher.Write(in.data() + offset,
                                  std::min<std::size_t>(512, in.size() - offset), collect),
                  S_OK);
    }
    ASSERT_EQ(stretcher.Finish(collect), S_OK);
    EXPECT_EQ(out, clean);
}

}  // namespace
}  // namespace orvane
