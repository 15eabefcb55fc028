// A real render past the RIFF limit: the file becomes RF64 and holds all of
// it. Writes about 4.4 GB; run it on purpose only.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>

#include "speech/format_catalogue.h"
#include "speech/output/wav_file_stream.h"
#include "tests/tools/temp_dir.h"
#include "tests/tools/wav_analysis.h"

namespace orvane {
namespace {

TEST(BigFile, GoesOnPastFourGiBAsRf64) {
    testing::TempDir dir;
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.Path().c_str(), &fs), 0);
    if (std::uint64_t{fs.f_bavail} * fs.f_frsize < 5ull << 30) {
        GTEST_SKIP() << "needs 5 GiB free under /tmp";
    }
    const std::string path = dir.File("big.wav");
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(22);  // native: no conversion, disk speed
    WavFileStream stream;
    ASSERT_EQ(
        stream.BindToFile(path, SPFM_CREATE_ALWAYS, &SPDFID_WaveFormatEx, &wave, SPFEI_ALL_EVENTS),
        S_OK);
    ASSERT_EQ(stream.BeginText(), S_OK);
    const std::vector<std::int16_t> tone = testing::Sine(440, 60.0, 0.3);
    const std::uint64_t wanted = MaxWavDataBytes(2, 44) + (100ull << 20);
    std::uint64_t written = 0;
    while (written < wanted) {
        ASSERT_EQ(stream.WriteNative(tone.data(), tone.size()), S_OK);
        written += tone.size() * 2;
    }
    ASSERT_EQ(stream.EndText(), S_OK);
    EXPECT_EQ(stream.Close(), S_OK);

    EXPECT_EQ(std::filesystem::file_size(path), 44 + 36 + written);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), written / 2);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    // sox reads it whole too.
    FILE* soxi = popen(("soxi -s '" + path + "'").c_str(), "r");
    ASSERT_NE(soxi, nullptr);
    unsigned long long soxSamples = 0;
    const bool read = fscanf(soxi, "%llu", &soxSamples) == 1;
    pclose(soxi);
    ASSERT_TRUE(read);
    EXPECT_EQ(soxSamples, written / 2);
}

}  // namespace
}  // namespace orvane
