// The compressed kinds' file stream on its own: which kind a name means, the
// rate each kind writes, the binding protocol, and the sink's promises (a
// removed file fails the text, a purge leaves a file that plays what came
// before it).
#include "speech/output/encoded_file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "speech/format_catalogue.h"
#include "speech/task_allocator.h"
#include "tests/output/sink_writes.h"
#include "tests/tools/encoded_audio.h"
#include "tests/tools/temp_dir.h"
#include "tests/tools/wav_analysis.h"

namespace orvane {
namespace {

using testing::ReadWav;
using testing::Sine;
using testing::TempDir;

TEST(FileKindTest, TheExtensionNamesTheKindAndAnythingElseIsWav) {
    const std::pair<const char*, FileKind> cases[] = {
        {"/a/book.mp3", FileKind::Mp3}, {"BOOK.Opus", FileKind::Opus}, {"x.flac", FileKind::Flac},
        {"x.ogg", FileKind::Vorbis},    {"x.wav", FileKind::Wav},      {"x.mp3.txt", FileKind::Wav},
        {"/a.mp3/book", FileKind::Wav}, {"mp3", FileKind::Wav},        {"x.", FileKind::Wav},
    };
    for (const auto& [path, kind] : cases) EXPECT_EQ(FileKindFromPath(path), kind) << path;
}

TEST(FileKindTest, OpusTakesTheNearestHigherRateItHasOthersKeepTheRate) {
    const std::pair<std::uint32_t, std::uint32_t> opus[] = {
        {8000, 8000},   {11025, 12000}, {12000, 12000}, {16000, 16000}, {22050, 24000},
        {24000, 24000}, {32000, 48000}, {44100, 48000}, {48000, 48000}};
    for (const auto& [wanted, written] : opus) {
        EXPECT_EQ(EncodedRate(FileKind::Opus, wanted), written) << wanted;
        for (FileKind kind : {FileKind::Mp3, FileKind::Flac, FileKind::Vorbis, FileKind::Wav})
            EXPECT_EQ(EncodedRate(kind, wanted), wanted) << wanted;
    }
}

HRESULT Bind(EncodedFileStream& stream, const std::string& path, SPSTREAMFORMAT id) {
    StreamFormat format;
    const HRESULT status = FormatFromId(id, &format);
    if (Failed(status)) return status;
    return stream.BindToFile(path, SPFM_CREATE_ALWAYS, &format.FormatId(), format.WaveFormat(),
                             SPFEI_ALL_EVENTS);
}

TEST(EncodedFileStreamTest, BindingFollowsTheFileStreamProtocol) {
    TempDir dir;
    EncodedFileStream stream;
    EXPECT_EQ(stream.SetEncoding(FileKind::Wav, {}), E_INVALIDARG);
    ASSERT_EQ(stream.SetEncoding(FileKind::Opus, {"title", "Orvane"}), S_OK);
    GUID formatId = GUID_NULL;
    WAVEFORMATEX* wave = nullptr;
    EXPECT_EQ(stream.GetFormat(&formatId, &wave), SPERR_UNINITIALIZED);
    EXPECT_EQ(stream.Prepare(), SPERR_UNINITIALIZED);

    // A folder that is not there: refused, and nothing is made.
    EXPECT_EQ(Bind(stream, dir.File("missing/a.opus"), 8), SPERR_FILE_OPEN);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));

    // 11 kHz 8-bit mono is written as 12 kHz 16-bit mono Opus, and says so.
    ASSERT_EQ(Bind(stream, dir.File("a.opus"), 8), S_OK);
    ASSERT_EQ(stream.GetFormat(&formatId, &wave), S_OK);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->nSamplesPerSec, 12000u);
    EXPECT_EQ(wave->wBitsPerSample, 16);
    EXPECT_EQ(wave->nChannels, 1);
    CoTaskMemFree(wave);
    EXPECT_EQ(stream.SetEncoding(FileKind::Mp3, {}), E_FAIL);
    EXPECT_EQ(Bind(stream, dir.File("b.opus"), 8), E_FAIL);
    EXPECT_EQ(stream.Prepare(), S_OK);

    EXPECT_EQ(stream.Close(), S_OK);
    EXPECT_EQ(stream.Prepare(), E_FAIL);
    const std::int16_t sample = 0;
    EXPECT_EQ(stream.WriteNative(&sample, 1), E_FAIL);
}

class EncodedSinkTest : public ::testing::TestWithParam<FileKind> {};

TEST_P(EncodedSinkTest, ARemovedFileFailsTheText) {
    TempDir dir;
    EncodedFileStream stream;
    ASSERT_EQ(stream.SetEncoding(GetParam(), {}), S_OK);
    const std::string path = dir.File("gone");
    ASSERT_EQ(Bind(stream, path, 22), S_OK);
    ASSERT_EQ(unlink(path.c_str()), 0);
    const auto tone = Sine(440, 0.5, 8000, kNativeSampleRate);
    EXPECT_EQ(testing::SpeakInPieces(stream, tone, 2205), SPERR_FILE_WRITE);
    EXPECT_EQ(stream.WriteStatus(), SPERR_FILE_WRITE);
    EXPECT_EQ(stream.Close(), SPERR_FILE_WRITE);
}

TEST_P(EncodedSinkTest, APurgedTextLeavesAFileThatPlaysWhatCameBefore) {
    TempDir dir;
    const std::string path = dir.File("stopped");
    EncodedFileStream stream;
    ASSERT_EQ(stream.SetEncoding(GetParam(), {}), S_OK);
    ASSERT_EQ(Bind(stream, path, 39), S_OK);  // 48 kHz 16-bit stereo
    const auto tone = Sine(440, 2.0, 8000, kNativeSampleRate);
    ASSERT_EQ(stream.BeginText(), S_OK);
    ASSERT_EQ(stream.WriteNative(tone.data(), tone.size() / 2), S_OK);
    stream.Purge();
    EXPECT_EQ(stream.WriteNative(tone.data() + tone.size() / 2, tone.size() / 2), SPERR_PURGED);
    EXPECT_EQ(stream.EndText(), SPERR_PURGED);
    const double written = stream.SecondsWritten();
    EXPECT_GT(written, 0.8);
    EXPECT_LT(written, 1.01);
    EXPECT_EQ(stream.Close(), S_OK);
    const auto file = ReadWav(path);
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.Channels(), 2);
    EXPECT_GE(file.Seconds(), written - 0.001);
    EXPECT_LT(file.Seconds(), written + 0.1);
}

// A file that would grow past what its kind can describe stops there, the
// save fails as too large, and the file plays what fitted.
TEST_P(EncodedSinkTest, AFileFullToItsKindsLimitFailsAsTooLargeAndPlays) {
    TempDir dir;
    const std::string path = dir.File("full");
    constexpr std::uint64_t kHalfSecond = kNativeSampleRate / 2;
    EncodedFileStream stream(kHalfSecond);
    ASSERT_EQ(stream.SetEncoding(GetParam(), {}), S_OK);
    ASSERT_EQ(Bind(stream, path, 22), S_OK);  // 22 kHz 16-bit mono (Opus: 24 kHz)
    const auto tone = Sine(440, 1.0, 8000, kNativeSampleRate);
    EXPECT_EQ(testing::SpeakInPieces(stream, tone, 2205), SPERR_FILE_TOO_LARGE);
    EXPECT_EQ(stream.WriteStatus(), SPERR_FILE_TOO_LARGE);
    EXPECT_EQ(stream.Close(), SPERR_FILE_TOO_LARGE);
    const auto file = ReadWav(path);
    ASSERT_TRUE(file.ok);
    // What fitted: the limit counts frames at the file's own rate.
    const double written = stream.SecondsWritten();
    EXPECT_GT(written, 0.45);
    EXPECT_LE(written, 0.5);
    EXPECT_GE(file.Seconds(), written - 0.001);
    EXPECT_LT(file.Seconds(), written + 0.1);
}

// The title and the program a player shows, as another program reads them,
// a Chinese title whole.
TEST_P(EncodedSinkTest, PlayersShowTheTitleAndTheProgram) {
    if (!testing::HaveProgram("ffprobe")) GTEST_SKIP() << "needs ffprobe (scripts/install-deps.sh)";
    TempDir dir;
    const std::string path = dir.File("tagged");
    EncodedFileStream stream;
    ASSERT_EQ(stream.SetEncoding(GetParam(), {"红楼梦 第一回", "Orvane 1.0"}), S_OK);
    ASSERT_EQ(Bind(stream, path, 22), S_OK);
    const auto tone = Sine(440, 0.5, 8000, kNativeSampleRate);
    ASSERT_EQ(testing::SpeakInPieces(stream, tone, 2205), S_OK);
    ASSERT_EQ(stream.Close(), S_OK);
    const auto probe = testing::ProbeFile(path);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.title, "红楼梦 第一回");
    EXPECT_NE(probe.encoder.find("Orvane 1.0"), std::string::npos) << probe.encoder;
}

// Encoders given nothing leave an empty MP3 or a malformed Opus stream: an
// empty save still opens, holding a moment of silence.
TEST_P(EncodedSinkTest, AnEmptySaveLeavesAFileThatOpens) {
    TempDir dir;
    const std::string path = dir.File("empty");
    EncodedFileStream stream;
    ASSERT_EQ(stream.SetEncoding(GetParam(), {}), S_OK);
    ASSERT_EQ(Bind(stream, path, 22), S_OK);
    ASSERT_EQ(stream.BeginText(), S_OK);
    ASSERT_EQ(stream.EndText(), S_OK);
    EXPECT_EQ(stream.Close(), S_OK);
    const auto file = ReadWav(path);
    ASSERT_TRUE(file.ok);
    EXPECT_LE(file.Seconds(), 0.05);
    EXPECT_LE(testing::Peak(file.samples), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EncodedSinkTest,
                         ::testing::Values(FileKind::Mp3, FileKind::Opus, FileKind::Flac,
                                           FileKind::Vorbis),
                         [](const auto& info) { return std::string(ExtensionOf(info.param)); });

}  // namespace
}  // namespace orvane
