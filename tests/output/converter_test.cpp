// Native samples into every catalogue format: through the converter and the
// WAV file stream, read back with libsndfile.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "speech/format_catalogue.h"
#include "speech/output/format_converter.h"
#include "speech/output/wav_file_stream.h"
#include "tests/tools/temp_dir.h"
#include "tests/tools/wav_analysis.h"

namespace orvane {
namespace {

using testing::ReadWav;
using testing::Sine;
using testing::TempDir;
using testing::ZeroCrossingHz;

// Runs `in` through a fresh FormatConverter in slices of `piece` samples and returns every byte
// handed to the consumer, including what Finish flushes, so runs with different slice sizes can be
// compared byte for byte. With 100 samples and piece 37, the slices are 37, 37 and 26.
std::vector<std::uint8_t> ConvertAll(const PcmFormat& format, const std::vector<std::int16_t>& in,
                                     std::size_t piece) {
    FormatConverter converter;
    EXPECT_EQ(converter.Configure(format), S_OK);
    std::vector<std::uint8_t> out;
    const ByteConsumer collect = [&](const std::uint8_t* bytes, std::size_t count) {
        // Every chunk the converter hands over must hold whole frames of the target layout; for
        // 16-bit stereo BlockAlign is 4, so a 6-byte chunk would fail here.
        EXPECT_EQ(count % format.BlockAlign(), 0u);
        out.insert(out.end(), bytes, bytes + count);
        return S_OK;
    };
    for (std::size_t offset = 0; offset < in.size(); offset += piece) {
        EXPECT_EQ(converter.Write(in.data() + offset, std::min(piece, in.size() - offset), collect),
                  S_OK);
    }
    // Finish comes only after the last Write; whatever the converter still holds arrives through
    // the same consumer and ends up in `out`.
    EXPECT_EQ(converter.Finish(collect), S_OK);
    return out;
}

// Names each instantiation after its catalogue format, e.g. 22050 Hz, 16 bits, one channel gives
// "22050Hz_16bit_mono"; any channel count other than 2 is named mono.
std::string FormatName(const ::testing::TestParamInfo<SPSTREAMFORMAT>& info) {
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(info.param);
    return std::to_string(wave.nSamplesPerSec) + "Hz_" + std::to_string(wave.wBitsPerSample) +
           "bit_" + (wave.nChannels == 2 ? "stereo" : "mono");
}

class EveryFormat : public ::testing::TestWithParam<SPSTREAMFORMAT> {};

TEST_P(EveryFormat, SineRendersAsExactlyThatFormat) {
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(GetParam());
    TempDir dir;
    const std::string path = dir.File("sine.wav");
    const std::vector<std::int16_t> sine = Sine(440.0, 1.0, 0.5);
    {
        // Scoped so the stream is closed and destroyed before the file is read back.
        WavFileStream stream;
        ASSERT_EQ(stream.BindToFile(path, SPFM_CREATE_ALWAYS, &SPDFID_WaveFormatEx, &wave,
                                    SPFEI_ALL_EVENTS),
                  S_OK);
        ASSERT_EQ(stream.Prepare(), S_OK);
        ASSERT_EQ(stream.BeginText(), S_OK);
        // In uneven pieces, as the engine delivers them.
        for (std::size_t offset = 0; offset < sine.size(); offset += 1000) {
            // Each call takes 1000 native samples, the last one whatever remains.
            ASSERT_EQ(stream.WriteNative(sine.data() + offset,
                                         std::min<std::size_t>(1000, sine.size() - offset)),
                      S_OK);
        }
        // EndText and then Close must both succeed before the file is complete enough for
        // libsndfile to read.
        ASSERT_EQ(stream.EndText(), S_OK);
        ASSERT_EQ(stream.Close(), S_OK);
    }

    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav.ok);
    // 8-bit formats must come back as unsigned 8-bit PCM, every other catalogue format as signed
    // 16-bit.
    EXPECT_EQ(wav.info.format,
              SF_FORMAT_WAV | (wave.wBitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16));
    EXPECT_EQ(wav.info.samplerate, static_cast<int>(wave.nSamplesPerSec));
    EXPECT_EQ(wav.info.channels, wave.nChannels);
    // One second of input must give one second of output at whatever rate was chosen, within 10
    // ms.
    EXPECT_NEAR(wav.Seconds(), 1.0, 0.01);

    const auto left = wav.Channel(0);
    // The first and last tenth are left out of the frequency count; with 22050 frames the margin
    // is 2205, and frames 2205 to 19845 are measured.
    const std::size_t margin = left.size() / 10;
    // Pitch must survive rate conversion within 1 %, that is ±4.4 Hz around 440.
    EXPECT_NEAR(ZeroCrossingHz(left, wav.info.samplerate, margin, left.size() - margin), 440.0,
                440.0 * 0.01);
    // The peak, on the 16-bit scale, must stay within 3 % of 16383.5, about ±491.
    EXPECT_NEAR(testing::Peak(left), 0.5 * 32767, 0.5 * 32767 * 0.03);
    if (wave.nChannels == 2) {
        // In stereo formats the second channel must repeat the first sample for sample.
        EXPECT_EQ(wav.Channel(1), left);
    }

    if (wave.wBitsPerSample == 8) {
        // Unsigned samples centred at 128, read raw behind the 44-byte header.
        std::ifstream raw(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), {});
        ASSERT_GT(bytes.size(), 44u);
        double sum = 0;
        // Each byte is cast to unsigned before summing, because plain char may be signed; a sine
        // symmetric about silence must average to the unsigned midpoint 128 within 1.
        for (std::size_t i = 44; i < bytes.size(); ++i) sum += static_cast<std::uint8_t>(bytes[i]);
        EXPECT_NEAR(sum / double(bytes.size() - 44), 128.0, 1.0);
    }
}

// Slices of 37 samples line up with no usual block size, yet they must give exactly the bytes of
// one single Write, so whatever the converter keeps between calls must carry over without loss or
// duplication.
TEST_P(EveryFormat, PiecewiseConversionEqualsOneShot) {
    const PcmFormat format = PcmFormatOf(WaveFormatOfCatalogueId(GetParam()));
    const std::vector<std::int16_t> sine = Sine(1000.0, 0.5, 0.9);
    EXPECT_EQ(ConvertAll(format, sine, 37), ConvertAll(format, sine, sine.size()));
}

// Range leaves out its upper bound, hence the +1, so the last catalogue id is tested too.
INSTANTIATE_TEST_SUITE_P(Catalogue, EveryFormat,
                         ::testing::Range<SPSTREAMFORMAT>(kFirstCatalogueId, kLastCatalogueId + 1),
                         FormatName);

// In the native format, samples must pass through as two bytes each in the host's own int16
// layout, which memcmp compares directly.
TEST(FormatConverter, NativeFormatPassesBytesThroughUnchanged) {
    const std::vector<std::int16_t> sine = Sine(300.0, 0.3, 1.0);
    const std::vector<std::uint8_t> out = ConvertAll(kNativePcmFormat, sine, 333);
    ASSERT_EQ(out.size(), sine.size() * 2);
    EXPECT_EQ(std::memcmp(out.data(), sine.data(), out.size()), 0);
}

// Each case value repeated at every position of a run of several blocks and
// a tail: the packing works on blocks of frames and then one by one.
constexpr std::size_t kRepeats = 7;

// Lays the case inputs end to end kRepeats times, so input i is cases[i % count].in; 8 cases give
// 56 samples.
template <typename Case>
std::vector<std::int16_t> RepeatedInputs(const Case* cases, std::size_t count) {
    std::vector<std::int16_t> in;
    for (std::size_t r = 0; r < kRepeats; ++r)
        for (std::size_t i = 0; i < count; ++i) in.push_back(cases[i].in);
    return in;
}

// The table fixes the mapping as steps of 256 rounded to nearest, a half rounding up, centred on
// 128: -1 and 127 both give 128, 128 gives 129, -129 gives 127, and 32767 would round to 256 and
// must saturate at 255.
TEST(FormatConverter, EightBitIsUnsignedAndSaturates) {
    struct Case {
        std::int16_t in;
        std::uint8_t out;
    };
    const Case cases[] = {{-32768, 0}, {-129, 127}, {-1, 128},    {0, 128},
                          {127, 128},  {128, 129},  {32639, 255}, {32767, 255}};
    const std::vector<std::int16_t> in = RepeatedInputs(cases, std::size(cases));
    std::vector<std::uint8_t> mono(in.size());
    std::vector<std::uint8_t> stereo(2 * in.size());
    // PackSamples writes one frame per native sample; in stereo the same value goes into both
    // channels, so that buffer is twice as long.
    PackSamples(in.data(), in.size(), PcmFormat{8000, 1, 8}, mono.data());
    PackSamples(in.data(), in.size(), PcmFormat{8000, 2, 8}, stereo.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t expected = cases[i % std::size(cases)].out;
        SCOPED_TRACE(::testing::Message() << "sample " << i << ": " << in[i]);
        EXPECT_EQ(mono[i], expected);
        EXPECT_EQ(stereo[2 * i], expected);
        EXPECT_EQ(stereo[2 * i + 1], expected);
    }
}

// Low byte first: 0x1234 must become 0x34 then 0x12, and -1 two 0xFF bytes; in stereo each 4-byte
// frame carries that pair twice.
TEST(FormatConverter, SixteenBitIsLittleEndianInEveryChannel) {
    struct Case {
        std::int16_t in;
        std::uint8_t bytes[2];
    };
    const Case cases[] = {{-32768, {0x00, 0x80}}, {-1, {0xFF, 0xFF}},     {0, {0x00, 0x00}},
                          {1, {0x01, 0x00}},      {0x1234, {0x34, 0x12}}, {32767, {0xFF, 0x7F}}};
    const std::vector<std::int16_t> in = RepeatedInputs(cases, std::size(cases));
    std::vector<std::uint8_t> mono(2 * in.size());
    std::vector<std::uint8_t> stereo(4 * in.size());
    PackSamples(in.data(), in.size(), PcmFormat{48000, 1, 16}, mono.data());
    PackSamples(in.data(), in.size(), PcmFormat{48000, 2, 16}, stereo.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "sample " << i << ": " << in[i]);
        const std::uint8_t* bytes = cases[i % std::size(cases)].bytes;
        for (std::size_t b = 0; b < 2; ++b) {
            EXPECT_EQ(mono[2 * i + b], bytes[b]);
            EXPECT_EQ(stereo[4 * i + b], bytes[b]);
            EXPECT_EQ(stereo[4 * i + 2 + b], bytes[b]);
        }
    }
}

// A full-scale square wave makes the resampler ring past full scale around
// every edge: the output must clip there, never wrap to the other sign.
TEST(FormatConverter, FullScaleOvershootSaturates) {
    const int period = 110;  // about 200 Hz at 22050 Hz
    // One second at 22050 Hz: samples 0–54 are high, 55–109 low, and so on every 55.
    std::vector<std::int16_t> square(22050);
    for (std::size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / (period / 2)) % 2 == 0 ? 32767 : -32768;
    }
    // Rates below and above 22050, so both down- and up-sampling are checked.
    for (std::uint32_t rate : {8000u, 11025u, 44100u, 48000u}) {
        const std::vector<std::uint8_t> bytes = ConvertAll(PcmFormat{rate, 1, 16}, square, 1024);
        std::vector<std::int16_t> out(bytes.size() / 2);
        // The output is 16-bit mono, so its bytes are read back as host int16 samples.
        std::memcpy(out.data(), bytes.data(), bytes.size());
        // Output sample j sits at input time j*step; at 8000 Hz step is 2.75625, so j = 20 lands
        // at t = 55.125, just past the first edge.
        const double step = 22050.0 / rate;  // input samples per output sample
        int clipped = 0;
        for (std::size_t j = 0; j < out.size(); ++j) {
            const double t = double(j) * step;
            // Position inside the current half period; at t = 55.125 it is 0.125, under 3, so that
            // sample is skipped.
            const double phase = std::fmod(t, period / 2.0);
            // Skip a little around each edge, where the wave legitimately crosses zero.
            if (phase < 3 || phase > period / 2.0 - 3) continue;
            // Even half periods are high; a sample that wrapped past full scale would change sign
            // and fail here.
            const bool high = static_cast<long>(t / (period / 2.0)) % 2 == 0;
            ASSERT_EQ(out[j] > 0, high) << "rate " << rate << " sample " << j << " = " << out[j];
            if (out[j] == 32767 || out[j] == -32768) ++clipped;
        }
        // At least one sample pinned at full scale per rate shows that overshoot happened and was
        // held, not merely absent.
        EXPECT_GT(clipped, 0) << "rate " << rate;
    }
}

// Whatever a caller hands in at once, the pieces passed on stay small.
TEST(FormatConverter, OutputComesInBoundedPieces) {
    // Twenty seconds in a single Write, so any bound on the pieces has to come from the converter
    // itself.
    const std::vector<std::int16_t> long_input = Sine(440.0, 20.0, 0.5);
    FormatConverter converter;
    ASSERT_EQ(converter.Configure(PcmFormat{48000, 2, 16}), S_OK);
    std::size_t largest = 0;
    std::size_t total = 0;
    const ByteConsumer measure = [&](const std::uint8_t*, std::size_t count) {
        largest = std::max(largest, count);
        total += count;
        return S_OK;
    };
    ASSERT_EQ(converter.Write(long_input.data(), long_input.size(), measure), S_OK);
    ASSERT_EQ(converter.Finish(measure), S_OK);
    // Stereo 16-bit takes 4 bytes per frame: 20 s at 48000 Hz is 3,840,000 bytes, and the total
    // must come to 20 s within 10 ms.
    EXPECT_NEAR(double(total) / 4 / 48000, 20.0, 0.01);
    // A step of native sound at a time (under 2 s), never the whole 3.8 MB.
    EXPECT_LT(largest, 512u * 1024);
}

// The consumer fails on its first call: Write must return that very status and stop calling it,
// though most of the two seconds of input remain.
TEST(FormatConverter, ConsumerFailureStopsAndComesBack) {
    FormatConverter converter;
    ASSERT_EQ(converter.Configure(PcmFormat{16000, 1, 16}), S_OK);
    const std::vector<std::int16_t> sine = Sine(440.0, 2.0, 0.5);
    int calls = 0;
    const HRESULT status =
        converter.Write(sine.data(), sine.size(), [&](const std::uint8_t*, std::size_t) {
            ++calls;
            return SPERR_FILE_WRITE;
        });
    EXPECT_EQ(status, SPERR_FILE_WRITE);
    // Exactly one call: nothing more is converted or handed on after the failure.
    EXPECT_EQ(calls, 1);
}

TEST(FormatConverter, RefusesLayoutsOutsideTheCatalogue) {
    FormatConverter converter;
    EXPECT_EQ(converter.Configure(PcmFormat{22050, 3, 16}), SPERR_UNSUPPORTED_FORMAT);
    EXPECT_EQ(converter.Configure(PcmFormat{22050, 1, 24}), SPERR_UNSUPPORTED_FORMAT);
    EXPECT_EQ(converter.Configure(PcmFormat{0, 1, 16}), SPERR_UNSUPPORTED_FORMAT);
}

// After Reset, a converter that earlier took a 3 kHz tone must produce exactly the bytes of a
// fresh one; anything held back from the tone would show up as a difference.
TEST(FormatConverter, ResetDropsWhatTheResamplerHolds) {
    const PcmFormat format{48000, 1, 16};
    const std::vector<std::int16_t> sine = Sine(440.0, 0.5, 0.5);
    const std::vector<std::uint8_t> clean = ConvertAll(format, sine, sine.size());

    FormatConverter converter;
    ASSERT_EQ(converter.Configure(format), S_OK);
    std::vector<std::uint8_t> out;
    const ByteConsumer collect = [&](const std::uint8_t* b, std::size_t n) {
        out.insert(out.end(), b, b + n);
        return S_OK;
    };
    const std::vector<std::int16_t> noise = Sine(3000.0, 0.3, 1.0);
    // The tone's output is thrown away; only what it leaves inside the converter matters.
    ASSERT_EQ(converter.Write(noise.data(), noise.size(),
                              [](const std::uint8_t*, std::size_t) { return S_OK; }),
              S_OK);
    // Reset comes with no Finish, so held samples must be dropped, not flushed.
    converter.Reset();
    ASSERT_EQ(converter.Write(sine.data(), sine.size(), collect), S_OK);
    ASSERT_EQ(converter.Finish(collect), S_OK);
    EXPECT_EQ(out, clean);
}

}  // namespace
}  // namespace orvane
