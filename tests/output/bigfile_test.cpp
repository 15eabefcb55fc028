// A real render past the RIFF limit: the file stops at the last frame that a
// plain WAV header can describe. Writes about 4.3 GB; run it on purpose only.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "speech/format_catalogue.h"
#include "speech/output/wav_file_stream.h"
#include "tests/tools/temp_dir.h"
#include "tests/tools/wav_analysis.h"

namespace orvane {
namespace {

TEST(BigFile, StopsBelowFourGiBWithAValidHeader) {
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
    HRESULT status = S_OK;
    while (status == S_OK) status = stream.WriteNative(tone.data(), tone.size());
    EXPECT_EQ(status, SPERR_FILE_TOO_LARGE);
    EXPECT_EQ(stream.Close(), SPERR_FILE_TOO_LARGE);

    const std::uint64_t size = std::filesystem::file_size(path);
    EXPECT_EQ(size, 44 + MaxWavDataBytes(2, 44));
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(static_cast<std::uint64_t>(info.frames), (size - 44) / 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

}  // namespace
}  // namespace orvane
