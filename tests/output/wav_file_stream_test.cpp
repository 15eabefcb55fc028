// The WAV file stream: exact headers, bad paths, a disk that fills, the
// 4 GiB limit and the sink protocol.
#include "speech/output/wav_file_stream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "speech/format_catalogue.h"
#include "speech/task_allocator.h"
#include "tests/output/sink_writes.h"
#include "tests/tools/scoped_mount.h"
#include "tests/tools/temp_dir.h"
#include "tests/tools/wav_analysis.h"

namespace orvane {
namespace {

using testing::ReadWav;
using testing::ScopedMount;
using testing::Sine;
using testing::SmallDisk;
using testing::TempDir;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// header check's size assertion then rejects.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Reads a little-endian 32-bit value at `at`: bytes 44 AC 00 00 give 0xAC44, which is 44100.
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::string TagAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

// The canonical 44-byte layout, with sizes that agree with the file's length
// (odd data followed by its pad byte once the file is closed).
void ExpectConsistentHeader(const std::string& path, const WAVEFORMATEX& wave, bool closed = true) {
    const std::vector<std::uint8_t> b = ReadBytes(path);
    ASSERT_GE(b.size(), 44u);
    const std::uint32_t data = U32At(b, 40);
    // A pad byte is expected on disk only once the file is closed and the data length is odd.
    const std::uint32_t pad = closed ? (data & 1) : 0;
    EXPECT_EQ(TagAt(b, 0), "RIFF");
    // The RIFF size must be 36 + data, plus 1 if data is odd. With 4411 data bytes still open, the
    // file is 4455 bytes and the field 4448; once closed the pad makes the file 4456 and the field
    // is still 4448.
    EXPECT_EQ(U32At(b, 4), b.size() - 8 + (data & 1) - pad);
    EXPECT_EQ(TagAt(b, 8), "WAVE");
    EXPECT_EQ(TagAt(b, 12), "fmt ");
    // A 16-byte fmt chunk is plain PCM with no extension size field.
    EXPECT_EQ(U32At(b, 16), 16u);
    const auto expected = SerializeWaveFormat(wave);
    // The 16 fmt bytes must equal the given WAVEFORMATEX serialized the same way.
    EXPECT_EQ(std::memcmp(&b[20], expected.data(), 16), 0) << "fmt chunk differs";
    EXPECT_EQ(TagAt(b, 36), "data");
    EXPECT_EQ(data + pad, b.size() - 44);
    // Data never ends partway through a frame.
    EXPECT_EQ(data % wave.nBlockAlign, 0u);

    const auto wav = ReadWav(path);
    ASSERT_TRUE(wav.ok);
    // libsndfile's frame count must agree with the header's data size.
    EXPECT_EQ(static_cast<std::uint64_t>(wav.info.frames), data / wave.nBlockAlign);
}

// Binds for writing in the create-always mode, with the given wave format and all events.
HRESULT Bind(WavFileStream& stream, const std::string& path, const WAVEFORMATEX& wave) {
    return stream.BindToFile(path, SPFM_CREATE_ALWAYS, &SPDFID_WaveFormatEx, &wave,
                             SPFEI_ALL_EVENTS);
}

// Speaks one whole text in pieces of 2205 samples.
HRESULT Speak(WavFileStream& stream, const std::vector<std::int16_t>& samples) {
    return testing::SpeakInPieces(stream, samples, 2205);
}

class FmtChunk : public ::testing::TestWithParam<SPSTREAMFORMAT> {};

// For every catalogue id: bind, write 0.1 s, close, and check the 44-byte header field by field.
TEST_P(FmtChunk, IsPlainPcmWithExactlyTheGivenFields) {
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(GetParam());
    TempDir dir;
    const std::string path = dir.File("out.wav");
    WavFileStream stream;
    ASSERT_EQ(Bind(stream, path, wave), S_OK);
    ASSERT_EQ(Speak(stream, Sine(440, 0.1, 0.5)), S_OK);
    ASSERT_EQ(stream.Close(), S_OK);
    ExpectConsistentHeader(path, wave);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, FmtChunk,
                         ::testing::Range<SPSTREAMFORMAT>(kFirstCatalogueId, kLastCatalogueId + 1));

// Bound and closed with no text at all, the file must still be a consistent 44-byte WAV with an
// empty data chunk.
TEST(WavFileStream, EmptyRenderIsAValidEmptyFile) {
    TempDir dir;
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(39);
    WavFileStream stream;
    ASSERT_EQ(Bind(stream, dir.File("empty.wav"), wave), S_OK);
    ASSERT_EQ(stream.Close(), S_OK);
    ExpectConsistentHeader(dir.File("empty.wav"), wave);
}

TEST(WavFileStream, TruncatesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.File("old.wav");
    // A 1 MiB file already at the path must be replaced, not overwritten in place.
    std::ofstream(path) << std::string(1 << 20, 'x');
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(22);
    {
        WavFileStream stream;
        ASSERT_EQ(Bind(stream, path, wave), S_OK);
        ASSERT_EQ(Speak(stream, Sine(440, 0.2, 0.5)), S_OK);
    }  // the destructor finalises the file
    ExpectConsistentHeader(path, wave);
    // Id 22 writes one 2-byte frame per native sample here, so 0.2 s is 4410 frames and 8820 data
    // bytes; none of the old megabyte may remain.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 4410u * 2);
}

TEST(WavFileStream, HeaderAgreesWithDataAfterEveryText) {
    TempDir dir;
    const std::string path = dir.File("live.wav");
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(22);
    // A small checkpoint interval, so the header is rewritten while the stream stays open and not
    // only at close.
    WavFileStream stream({.checkpointBytes = 16 * 1024});
    ASSERT_EQ(Bind(stream, path, wave), S_OK);
    const auto first = Sine(440, 1.5, 0.5);
    const auto second = Sine(660, 0.7, 0.5);
    ASSERT_EQ(Speak(stream, first), S_OK);
    // Still open: a crash now would leave exactly this file.
    ExpectConsistentHeader(path, wave, false);
    ASSERT_EQ(Speak(stream, second), S_OK);
    ExpectConsistentHeader(path, wave, false);
    // Both texts whole, two bytes per native sample, with the stream still open.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + (first.size() + second.size()) * 2);
}

// Two texts at 48 kHz: 1.5 s in all must be 72000 frames within 4, so nothing is lost or doubled
// where the first ends and the second begins.
TEST(WavFileStream, TextsFollowEachOtherWithoutLoss) {
    TempDir dir;
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(38);  // 48 kHz: the resampler drains per text
    WavFileStream stream;
    ASSERT_EQ(Bind(stream, dir.File("two.wav"), wave), S_OK);
    ASSERT_EQ(Speak(stream, Sine(440, 1.0, 0.5)), S_OK);
    ASSERT_EQ(Speak(stream, Sine(440, 0.5, 0.5)), S_OK);
    ASSERT_EQ(stream.Close(), S_OK);
    const auto wav = ReadWav(dir.File("two.wav"));
    EXPECT_NEAR(double(wav.info.frames), 48000 * 1.5, 4);
}

// What happens to the bound path while a text is being written.
struct PathChange {
    const char* name;
    // Alters the path between the two halves of a text's writes.
    void (*change)(const TempDir& dir, const std::string& path);
};

// In each case the path no longer leads to the open file when the text ends; the writes themselves
// still succeed, but EndText must report SPERR_FILE_WRITE and keep it as the write status.
TEST(WavFileStream, ATextEndingWithItsFileGoneOrReplacedFails) {
    const PathChange changes[] = {
        {"folder_removed",
         [](const TempDir& dir, const std::string&) {
             std::filesystem::remove_all(dir.File("folder"));
         }},
        {"file_removed", [](const TempDir&, const std::string& path) { unlink(path.c_str()); }},
        {"other_file_renamed_over_it",
         [](const TempDir& dir, const std::string& path) {
             std::ofstream(dir.File("other.wav")) << "someone else's file";
             ASSERT_EQ(rename(dir.File("other.wav").c_str(), path.c_str()), 0);
         }},
        {"hard_link_left_at_another_name",
         [](const TempDir& dir, const std::string& path) {
             ASSERT_EQ(link(path.c_str(), dir.File("kept.wav").c_str()), 0);
             unlink(path.c_str());
         }},
    };
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(22);
    const auto samples = Sine(440, 0.5, 0.5);
    for (const PathChange& change : changes) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        // Inside a subfolder, so that one case can remove the folder itself.
        ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder")));
        const std::string path = dir.File("folder/out.wav");
        WavFileStream stream;
        ASSERT_EQ(Bind(stream, path, wave), S_OK);
        ASSERT_EQ(stream.BeginText(), S_OK);
        ASSERT_EQ(stream.WriteNative(samples.data(), samples.size() / 2), S_OK);
        change.change(dir, path);
        // This write must still succeed: the change is only detected when the text ends.
        ASSERT_EQ(stream.WriteNative(samples.data(), samples.size() / 2), S_OK);
        EXPECT_EQ(stream.EndText(), SPERR_FILE_WRITE);
        EXPECT_EQ(stream.WriteStatus(), SPERR_FILE_WRITE);
    }
}

// Renamed aside and back before any data is written, the path again leads to the same file, so the
// text ends with S_OK.
TEST(WavFileStream, AFileMovedAwayAndBackStillCounts) {
    TempDir dir;
    const std::string path = dir.File("out.wav");
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(22);
    const auto samples = Sine(440, 0.5, 0.5);
    WavFileStream stream;
    ASSERT_EQ(Bind(stream, path, wave), S_OK);
    ASSERT_EQ(stream.BeginText(), S_OK);
    ASSERT_EQ(rename(path.c_str(), dir.File("aside.wav").c_str()), 0);
    ASSERT_EQ(rename(dir.File("aside.wav").c_str(), path.c_str()), 0);
    ASSERT_EQ(stream.WriteNative(samples.data(), samples.size()), S_OK);
    EXPECT_EQ(stream.EndText(), S_OK);
}

struct BadBinding {
    const char* name;
    SPFILEMODE mode;
    GUID formatId;
    WAVEFORMATEX wave;
    // When set, BindToFile gets a null format block instead of `wave`.
    bool nullWave;
    HRESULT expected;
};

// A catalogue format with one edit applied, so each case breaks exactly the field it names.
WAVEFORMATEX Edited(SPSTREAMFORMAT id, void (*edit)(WAVEFORMATEX&)) {
    WAVEFORMATEX wave = WaveFormatOfCatalogueId(id);
    edit(wave);
    return wave;
}

// Malformed arguments must return E_INVALIDARG and well-formed layouts outside the catalogue
// SPERR_UNSUPPORTED_FORMAT; either way nothing may appear on disk and the stream stays unbound.
TEST(WavFileStream, RefusesBadBindingsAndCreatesNothing) {
    const WAVEFORMATEX good = WaveFormatOfCatalogueId(22);
    const BadBinding cases[] = {
        {"open read-only", SPFM_OPEN_READONLY, SPDFID_WaveFormatEx, good, false, E_INVALIDARG},
        {"create new", SPFM_CREATE, SPDFID_WaveFormatEx, good, false, E_INVALIDARG},
        {"no format", SPFM_CREATE_ALWAYS, GUID_NULL, good, false, E_INVALIDARG},
        {"text format", SPFM_CREATE_ALWAYS, SPDFID_Text, good, false, E_INVALIDARG},
        {"no block", SPFM_CREATE_ALWAYS, SPDFID_WaveFormatEx, good, true, E_INVALIDARG},
        {"no channels", SPFM_CREATE_ALWAYS, SPDFID_WaveFormatEx,
         Edited(22, [](WAVEFORMATEX& w) { w.nChannels = 0; }), false, E_INVALIDARG},
        {"wrong block align", SPFM_CREATE_ALWAYS, SPDFID_WaveFormatEx,
         Edited(22, [](WAVEFORMATEX& w) { w.nBlockAlign = 4; }), false, E_INVALIDARG},
        {"wrong byte rate", SPFM_CREATE_ALWAYS, SPDFID_WaveFormatEx,
         Edited(22, [](WAVEFORMATEX& w) { w.nAvgBytesPerSec = 1; }), false, E_INVALIDARG},
        {"24 bits", SPFM_CREATE_ALWAYS, SPDFID_WaveFormatEx,
         Edited(22,
                [](WAVEFORMATEX& w) {
                    // Block align and byte rate follow the 24-bit size, so only the bit depth is
                    // outside the catalogue.
                    w.wBitsPerSample = 24;
                    w.nBlockAlign = 3;
                    w.nAvgBytesPerSec = 22050 * 3;
                }),
         false, SPERR_UNSUPPORTED_FORMAT},
        {"96 kHz", SPFM_CREATE_ALWAYS, SPDFID_WaveFormatEx,
         Edited(22,
                [](WAVEFORMATEX& w) {
                    // The byte rate is kept consistent, so only the rate is refused.
                    w.nSamplesPerSec = 96000;
                    w.nAvgBytesPerSec = 96000 * 2;
                }),
         false, SPERR_UNSUPPORTED_FORMAT},
        {"float", SPFM_CREATE_ALWAYS, SPDFID_WaveFormatEx,
         Edited(22, [](WAVEFORMATEX& w) { w.wFormatTag = 3; }), false, SPERR_UNSUPPORTED_FORMAT},
    };
    for (const BadBinding& c : cases) {
        TempDir dir;
        WavFileStream stream;
        EXPECT_EQ(stream.BindToFile(dir.File("x.wav"), c.mode, &c.formatId,
                                    c.nullWave ? nullptr : &c.wave, SPFEI_ALL_EVENTS),
                  c.expected)
            << c.name;
        // A refused binding must not leave even an empty file behind.
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << c.name;
        EXPECT_EQ(stream.Prepare(), SPERR_UNINITIALIZED) << c.name;
    }
}

// A missing folder, a plain file used as a folder, a folder used as the file, and an empty path:
// the empty path is an argument error, the others open failures.
TEST(WavFileStream, UnwritablePlacesFailWithoutCreatingAnything) {
    TempDir dir;
    std::ofstream(dir.File("plain.txt")) << "not a folder";
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(22);
    for (const std::string& path :
         {dir.File("missing/out.wav"), dir.File("plain.txt/out.wav"), dir.Path(), std::string()}) {
        WavFileStream stream;
        const HRESULT status = Bind(stream, path, wave);
        EXPECT_EQ(status, path.empty() ? E_INVALIDARG : SPERR_FILE_OPEN) << path;
        // A stream whose binding failed accepts no writes, not even an empty one.
        EXPECT_EQ(stream.WriteNative(nullptr, 0), SPERR_UNINITIALIZED);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
    // Afterwards only plain.txt may remain in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A read-only bind mount refuses writes even to root, who would pass any permission bits; where
// mounting is not allowed the test is skipped.
TEST(WavFileStream, ReadOnlyFolderFailsEvenForRoot) {
    TempDir dir;
    const std::string source = dir.File("source");
    std::filesystem::create_directories(source);
    ScopedMount ro(dir.File("ro"), nullptr, source.c_str(), MS_BIND, nullptr);
    if (!ro.Mounted()) GTEST_SKIP() << "cannot bind-mount here: " << ro.Error();
    if (!ro.RemountReadOnly()) GTEST_SKIP() << "cannot remount read-only: " << std::strerror(errno);

    WavFileStream stream;
    EXPECT_EQ(Bind(stream, dir.File("ro/out.wav"), WaveFormatOfCatalogueId(22)), SPERR_FILE_OPEN);
    // The refused open must leave nothing in the folder behind the mount.
    EXPECT_TRUE(std::filesystem::is_empty(source));
}

class FullDisk : public ::testing::TestWithParam<SPSTREAMFORMAT> {};

// Fills a 1 MiB tmpfs in writes of 0.05 s; the first failure must stick, and the file on disk must
// be consistent both before and after Close.
TEST_P(FullDisk, FailureIsRememberedAndHeaderAgreesWithData) {
    TempDir dir;
    SmallDisk tmpfs(dir.File("small"), "1m");
    if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << tmpfs.Error();

    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(GetParam());
    const std::string path = dir.File("small/full.wav");
    // A 64 KiB checkpoint, so the header keeps up with the data while the disk fills.
    WavFileStream stream({.checkpointBytes = 64 * 1024});
    ASSERT_EQ(Bind(stream, path, wave), S_OK);
    ASSERT_EQ(stream.BeginText(), S_OK);

    // Far more than fits in 1 MiB, in the engine's small pieces.
    const std::vector<std::int16_t> piece = Sine(440, 0.05, 0.5);
    HRESULT status = S_OK;
    int pieces = 0;
    // The count only bounds the loop; the test expects a write failure well before 12000 pieces,
    // ten minutes of sound.
    while (Succeeded(status) && pieces < 20 * 60 * 10) {
        status = stream.WriteNative(piece.data(), piece.size());
        ++pieces;
    }
    EXPECT_EQ(status, SPERR_FILE_WRITE);
    EXPECT_EQ(stream.WriteStatus(), SPERR_FILE_WRITE);
    // Remembered: nothing more is accepted, and the text cannot end well.
    EXPECT_EQ(stream.WriteNative(piece.data(), piece.size()), SPERR_FILE_WRITE);
    EXPECT_EQ(stream.EndText(), SPERR_FILE_WRITE);
    // Prepare too returns the remembered failure.
    EXPECT_EQ(stream.Prepare(), SPERR_FILE_WRITE);
    // Even before closing, what is on disk is a complete file.
    ExpectConsistentHeader(path, wave, false);
    EXPECT_EQ(stream.Close(), SPERR_FILE_WRITE);
    ExpectConsistentHeader(path, wave);
    // More than half of the 1 MiB holds audio, so the failure came from a full disk and not from
    // an early stop.
    EXPECT_GT(std::filesystem::file_size(path), 512u * 1024);
}

// With an 8 KiB tmpfs already full, binding must fail with an open or a write error and leave no
// partial file.
TEST(WavFileStream, BindingOnAFullDiskFailsAndLeavesNothing) {
    TempDir dir;
    SmallDisk tmpfs(dir.File("tiny"), "8k");
    if (!tmpfs.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << tmpfs.Error();
    {
        // Fill it up.
        std::ofstream filler(dir.File("tiny/filler"), std::ios::binary);
        const std::string block(4096, 'x');
        // Stops as soon as the filler stream fails, once the disk is full.
        for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
    }
    WavFileStream stream;
    const HRESULT status = Bind(stream, dir.File("tiny/new.wav"), WaveFormatOfCatalogueId(22));
    EXPECT_TRUE(status == SPERR_FILE_OPEN || status == SPERR_FILE_WRITE) << std::hex << status;
    EXPECT_FALSE(std::filesystem::exists(dir.File("tiny/new.wav")));
    EXPECT_EQ(stream.Prepare(), SPERR_UNINITIALIZED);
}

// A file size limit cuts a write in the middle of a frame, which a full disk
// rarely does: the partial frame must go, and the header follow.
class FileSizeLimit {
  public:
    // Saves the current limit, ignores SIGXFSZ so a write past the limit fails instead of ending
    // the process, and lowers only the soft limit; Ok reports whether that took effect.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Restores the saved limit and the earlier handler, so later writes run without a cap.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    bool Ok() const { return ok_; }

  private:
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
    bool ok_ = false;
};

// Id 39 has 4-byte frames; a cap of 44 + 10001 bytes stops the data one byte into frame 2501, and
// that stray byte must go, leaving 10000 bytes, 2500 frames.
TEST(WavFileStream, WriteCutMidFrameLeavesWholeFrames) {
    TempDir dir;
    const std::string path = dir.File("cut.wav");
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(39);
    WavFileStream stream;
    ASSERT_EQ(Bind(stream, path, wave), S_OK);
    ASSERT_EQ(stream.BeginText(), S_OK);
    HRESULT status = S_OK;
    {
        // The cap holds only for the one write inside this scope.
        FileSizeLimit limit(44 + 10001);
        if (!limit.Ok()) GTEST_SKIP() << "cannot set a file size limit";
        const std::vector<std::int16_t> sine = Sine(440, 1.0, 0.5);
        status = stream.WriteNative(sine.data(), sine.size());
    }
    EXPECT_EQ(status, SPERR_FILE_WRITE);
    ExpectConsistentHeader(path, wave, false);
    EXPECT_EQ(stream.Close(), SPERR_FILE_WRITE);
    ExpectConsistentHeader(path, wave);
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 10000u);
}

INSTANTIATE_TEST_SUITE_P(SomeFormats, FullDisk, ::testing::Values(4, 22, 35, 37, 39));

TEST(WavSizeLimit, RiffCanDescribeAtMostFourGiB) {
    // RIFF size = 36 + data (+1 pad if odd) must fit 32 bits.
    EXPECT_EQ(MaxWavDataBytes(1, 44), 0xFFFFFFFFull - 36 - 1);
    EXPECT_EQ(MaxWavDataBytes(2, 44), 0xFFFFFFFFull - 36 - 1);
    // For 4-byte frames 4294967256 is the largest multiple of 4 not above 4294967259.
    EXPECT_EQ(MaxWavDataBytes(4, 44), 0xFFFFFFFFull - 36 - 3);
    for (std::uint32_t align : {1u, 2u, 4u}) {
        const std::uint64_t max = MaxWavDataBytes(align, 44);
        EXPECT_EQ(max % align, 0u);
        EXPECT_LE(36 + max + (max & 1), 0xFFFFFFFFull);
        // The limit must also be tight: one frame more would bring RIFF within 4 bytes of the
        // 32-bit maximum or past it.
        EXPECT_GT(36 + max + align, 0xFFFFFFFFull - 4) << "a whole frame more would still fit";
    }
    // A zero frame size leaves no room at all.
    EXPECT_EQ(MaxWavDataBytes(0, 44), 0u);
}

// Counts whole frames that still fit under the limit: with limit 1000 and 4-byte frames, 964 bytes
// written leave 36, so 9 of 10 frames; 998 leaves 2, less than a frame, so 0; already at or past
// the limit also gives 0.
TEST(WavSizeLimit, FramesThatFit) {
    struct Case {
        std::uint64_t written, frames;
        std::uint32_t align;
        std::uint64_t limit, expected;
    };
    // The last case sits 8 bytes below the real 4-byte-frame maximum, which leaves room for
    // exactly 2 frames out of 100.
    const Case cases[] = {
        {0, 10, 4, 1000, 10},
        {960, 10, 4, 1000, 10},
        {964, 10, 4, 1000, 9},
        {996, 10, 4, 1000, 1},
        {998, 10, 4, 1000, 0},
        {1000, 10, 4, 1000, 0},
        {2000, 10, 4, 1000, 0},
        {0, 0, 4, 1000, 0},
        {MaxWavDataBytes(4, 44) - 8, 100, 4, MaxWavDataBytes(4, 44), 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FramesThatFit(c.written, c.frames, c.align, c.limit), c.expected)
            << c.written << " + " << c.frames;
    }
}

// Past what a plain header can describe the file becomes RF64 and goes on;
// every reader takes it whole, with the very samples a WAV file holds.
struct Rf64Case {
    const char* name;
    int catalogueId;
    // Data size at which the stream turns to RF64 in place of its default.
    std::uint64_t plainWavDataBytes;
};
// Lets gtest print a case by its name in failure messages.
void PrintTo(const Rf64Case& c, std::ostream* os) { *os << c.name; }

class Rf64Test : public ::testing::TestWithParam<Rf64Case> {};

// The same two texts, saved once with default limits and once with a low RF64 threshold, must
// decode to the same format, frames and samples.
TEST_P(Rf64Test, ASaveGoesOnPastThePlainWavLimitAsRf64) {
    TempDir dir;
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(GetParam().catalogueId);
    const std::vector<std::int16_t> first = Sine(440, 2.0, 0.5);
    const std::vector<std::int16_t> second = Sine(660, 1.0, 0.5);
    // Binds, speaks both texts and returns Close's status.
    auto save = [&](const std::string& path, WavFileLimits limits) {
        WavFileStream stream(limits);
        EXPECT_EQ(Bind(stream, path, wave), S_OK);
        EXPECT_EQ(Speak(stream, first), S_OK);
        EXPECT_EQ(Speak(stream, second), S_OK);
        return stream.Close();
    };
    const std::string plain = dir.File("plain.wav");
    const std::string rf64 = dir.File("rf64.wav");
    ASSERT_EQ(save(plain, {}), S_OK);
    ASSERT_EQ(save(rf64, {.checkpointBytes = 16 * 1024,
                          .plainWavDataBytes = GetParam().plainWavDataBytes}),
              S_OK);

    const testing::WavContents wav = ReadWav(plain);
    const testing::WavContents big = ReadWav(rf64);
    ASSERT_TRUE(wav.ok && big.ok);
    EXPECT_EQ(big.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(big.info.format & SF_FORMAT_SUBMASK, wav.info.format & SF_FORMAT_SUBMASK);
    EXPECT_EQ(big.info.samplerate, wav.info.samplerate);
    EXPECT_EQ(big.info.channels, wav.info.channels);
    EXPECT_EQ(big.info.frames, wav.info.frames);
    EXPECT_TRUE(big.samples == wav.samples);
    // The same data, 36 bytes (the ds64 chunk) further on.
    EXPECT_EQ(std::filesystem::file_size(rf64), std::filesystem::file_size(plain) + 36);
    // sox reads it whole too.
    const std::string soxi = "soxi -s " + rf64 + " > " + dir.File("frames.txt");
    // soxi -s prints the length in samples per channel; its output goes to a file and is compared
    // with libsndfile's frame count.
    ASSERT_EQ(std::system(soxi.c_str()), 0);
    std::ifstream frames(dir.File("frames.txt"));
    // Stays -1 if soxi wrote nothing readable, which fails the comparison.
    long long soxFrames = -1;
    frames >> soxFrames;
    EXPECT_EQ(soxFrames, wav.info.frames);
}

// A threshold of 2 bytes switches during the first text; the odd 10001 with 8-bit mono frames
// brings in the pad byte.
INSTANTIATE_TEST_SUITE_P(Limits, Rf64Test,
                         ::testing::Values(Rf64Case{"Native", 22, 100000},
                                           Rf64Case{"Stereo48k", 39, 100000},
                                           Rf64Case{"EightBitMonoOddLimit", 4, 10001},
                                           Rf64Case{"AtTheFirstText", 22, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// After Purge the rest of the text is refused with SPERR_PURGED, yet the stream is not failed and
// a new text is accepted; the file holds the 2205 frames before the purge and the 2205 of the
// second text.
TEST(WavFileStream, PurgeDropsTheRestOfTheText) {
    TempDir dir;
    const std::string path = dir.File("purge.wav");
    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(22);
    WavFileStream stream;
    ASSERT_EQ(Bind(stream, path, wave), S_OK);
    const std::vector<std::int16_t> sine = Sine(440, 0.1, 0.5);
    ASSERT_EQ(stream.BeginText(), S_OK);
    ASSERT_EQ(stream.WriteNative(sine.data(), sine.size()), S_OK);
    stream.Purge();
    EXPECT_EQ(stream.WriteNative(sine.data(), sine.size()), SPERR_PURGED);
    EXPECT_EQ(stream.EndText(), SPERR_PURGED);
    EXPECT_EQ(stream.WriteStatus(), S_OK) << "a purge is not a write failure";
    ASSERT_EQ(Speak(stream, sine), S_OK);
    ASSERT_EQ(stream.Close(), S_OK);
    EXPECT_EQ(ReadWav(path).info.frames, 2 * 2205);
}

// Unbound, calls return SPERR_UNINITIALIZED and leave the out pointer null; once bound, GetFormat
// hands back a format block the caller frees with CoTaskMemFree; a second bind fails with E_FAIL
// without creating its file; Close may be called twice; a closed stream refuses writes.
TEST(WavFileStream, FormatAndBindingState) {
    TempDir dir;
    WavFileStream stream;
    GUID id = SPDFID_Text;
    WAVEFORMATEX* block = nullptr;
    EXPECT_EQ(stream.GetFormat(&id, &block), SPERR_UNINITIALIZED);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(stream.BeginText(), SPERR_UNINITIALIZED);

    const WAVEFORMATEX wave = WaveFormatOfCatalogueId(13);
    ASSERT_EQ(Bind(stream, dir.File("a.wav"), wave), S_OK);
    ASSERT_EQ(stream.GetFormat(&id, &block), S_OK);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(id, SPDFID_WaveFormatEx);
    EXPECT_EQ(SerializeWaveFormat(*block), SerializeWaveFormat(wave));
    CoTaskMemFree(block);

    EXPECT_EQ(Bind(stream, dir.File("b.wav"), wave), E_FAIL) << "already bound";
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.wav")));
    EXPECT_EQ(stream.Close(), S_OK);
    EXPECT_EQ(stream.Close(), S_OK);
    const std::vector<std::int16_t> sine = Sine(440, 0.1, 0.5);
    EXPECT_TRUE(Failed(stream.WriteNative(sine.data(), sine.size()))) << "closed";
}

}  // namespace
}  // namespace orvane
