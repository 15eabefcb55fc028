/*
 * Checks the table of standard PCM stream formats and the helpers that move between a format id
 * and a StreamFormat pair. The pair holds a format GUID plus an optional WAVEFORMATEX block; the
 * helpers also cover a stream's reported format and the 18-byte serial form of the wave record.
 * FormatFromId builds a pair from a catalogue id, and IdFromFormat maps a GUID and block back to
 * an id or one of the SPSF_ markers. FormatFromStream asks a stream for its format. Failing calls
 * are expected to leave the pair empty; the allocator guard and the scripted engine's status
 * overrides drive the out-of-memory and query-failure paths.
 */
#include "speech/format_catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "speech/stream_format.h"
#include "speech/task_allocator.h"
#include "tests/support/scripted_engine.h"

namespace orvane {
namespace {

using scripted::ScriptedEngine;

// Makes the task allocator fail for the life of the guard.
class AllocationFailure {
  public:
    // With 0, as used below, the next allocation the code under test makes fails.
    explicit AllocationFailure(long successes) { SetTaskAllocatorFailureAfter(successes); }
    ~AllocationFailure() { SetTaskAllocatorFailureAfter(-1); }
};

// Fills every field as given, with no consistency check, so tests can build records whose align,
// byte rate or extra size disagree with the rest.
WAVEFORMATEX Wave(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                  std::uint16_t blockAlign, std::uint32_t bytesPerSec, std::uint16_t cbSize = 0) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = tag;
    wave.nChannels = channels;
    wave.nSamplesPerSec = rate;
    wave.wBitsPerSample = bits;
    wave.nBlockAlign = blockAlign;
    wave.nAvgBytesPerSec = bytesPerSec;
    wave.cbSize = cbSize;
    return wave;
}

WAVEFORMATEX Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    // Derives a consistent record: for 2 channels of 16 bits the align is 2*16/8 = 4 bytes, and at
    // 48000 Hz the byte rate is 48000*4 = 192000.
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return Wave(WAVE_FORMAT_PCM, channels, rate, bits, align, rate * align);
}

// An empty pair has the null format GUID and no wave block; every failing call below is checked
// against this.
void ExpectEmpty(const StreamFormat& format) {
    EXPECT_EQ(format.FormatId(), GUID_NULL);
    EXPECT_EQ(format.WaveFormat(), nullptr);
}

// One expected catalogue entry: the display name, the id, and the PCM fields the built block must
// hold.
struct CatalogueRow {
    std::u16string_view name;
    SPSTREAMFORMAT id;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint16_t channels;
    std::uint16_t blockAlign;
    std::uint32_t bytesPerSec;
};

// Ids run from 4 to 39 through eight rates, each with 8-bit mono, 8-bit stereo, 16-bit mono and
// 16-bit stereo. Block align is channels*bits/8 and byte rate is rate times align, so 11025 Hz
// 16-bit stereo gives 4 and 44100.
constexpr CatalogueRow kExpectedCatalogue[] = {
    {u"8kHz 8 Bit Mono", 4, 8000, 8, 1, 1, 8000},
    {u"8kHz 8 Bit Stereo", 5, 8000, 8, 2, 2, 16000},
    {u"8kHz 16 Bit Mono", 6, 8000, 16, 1, 2, 16000},
    {u"8kHz 16 Bit Stereo", 7, 8000, 16, 2, 4, 32000},
    {u"11kHz 8 Bit Mono", 8, 11025, 8, 1, 1, 11025},
    {u"11kHz 8 Bit Stereo", 9, 11025, 8, 2, 2, 22050},
    {u"11kHz 16 Bit Mono", 10, 11025, 16, 1, 2, 22050},
    {u"11kHz 16 Bit Stereo", 11, 11025, 16, 2, 4, 44100},
    {u"12kHz 8 Bit Mono", 12, 12000, 8, 1, 1, 12000},
    {u"12kHz 8 Bit Stereo", 13, 12000, 8, 2, 2, 24000},
    {u"12kHz 16 Bit Mono", 14, 12000, 16, 1, 2, 24000},
    {u"12kHz 16 Bit Stereo", 15, 12000, 16, 2, 4, 48000},
    {u"16kHz 8 Bit Mono", 16, 16000, 8, 1, 1, 16000},
    {u"16kHz 8 Bit Stereo", 17, 16000, 8, 2, 2, 32000},
    {u"16kHz 16 Bit Mono", 18, 16000, 16, 1, 2, 32000},
    {u"16kHz 16 Bit Stereo", 19, 16000, 16, 2, 4, 64000},
    {u"22kHz 8 Bit Mono", 20, 22050, 8, 1, 1, 22050},
    {u"22kHz 8 Bit Stereo", 21, 22050, 8, 2, 2, 44100},
    {u"22kHz 16 Bit Mono", 22, 22050, 16, 1, 2, 44100},
    {u"22kHz 16 Bit Stereo", 23, 22050, 16, 2, 4, 88200},
    {u"24kHz 8 Bit Mono", 24, 24000, 8, 1, 1, 24000},
    {u"24kHz 8 Bit Stereo", 25, 24000, 8, 2, 2, 48000},
    {u"24kHz 16 Bit Mono", 26, 24000, 16, 1, 2, 48000},
    {u"24kHz 16 Bit Stereo", 27, 24000, 16, 2, 4, 96000},
    {u"32kHz 8 Bit Mono", 28, 32000, 8, 1, 1, 32000},
    {u"32kHz 8 Bit Stereo", 29, 32000, 8, 2, 2, 64000},
    {u"32kHz 16 Bit Mono", 30, 32000, 16, 1, 2, 64000},
    {u"32kHz 16 Bit Stereo", 31, 32000, 16, 2, 4, 128000},
    {u"44kHz 8 Bit Mono", 32, 44100, 8, 1, 1, 44100},
    {u"44kHz 8 Bit Stereo", 33, 44100, 8, 2, 2, 88200},
    {u"44kHz 16 Bit Mono", 34, 44100, 16, 1, 2, 88200},
    {u"44kHz 16 Bit Stereo", 35, 44100, 16, 2, 4, 176400},
    {u"48kHz 8 Bit Mono", 36, 48000, 8, 1, 1, 48000},
    {u"48kHz 8 Bit Stereo", 37, 48000, 8, 2, 2, 96000},
    {u"48kHz 16 Bit Mono", 38, 48000, 16, 1, 2, 96000},
    {u"48kHz 16 Bit Stereo", 39, 48000, 16, 2, 4, 192000},
};

TEST(FormatCatalogue, HoldsEveryFormatInTableOrderAndBuildsItsWaveRecord) {
    // Comparing the sizes first lets the loop index both tables without running past the shorter
    // one.
    ASSERT_EQ(std::size(kExpectedCatalogue), kFormatCatalogue.size());
    for (std::size_t i = 0; i < kFormatCatalogue.size(); ++i) {
        const CatalogueRow& row = kExpectedCatalogue[i];
        SCOPED_TRACE("row " + std::to_string(i));
        // Compared through EXPECT_TRUE, so a mismatch reports the row from the trace rather than
        // printing the names.
        EXPECT_TRUE(kFormatCatalogue[i].displayName == row.name);
        EXPECT_EQ(kFormatCatalogue[i].id, row.id);

        StreamFormat format;
        ASSERT_EQ(FormatFromId(row.id, &format), S_OK);
        EXPECT_EQ(format.FormatId(), SPDFID_WaveFormatEx);
        ASSERT_NE(format.WaveFormat(), nullptr);
        const WAVEFORMATEX& wave = *format.WaveFormat();
        EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(wave.nSamplesPerSec, row.rate);
        EXPECT_EQ(wave.wBitsPerSample, row.bits);
        EXPECT_EQ(wave.nChannels, row.channels);
        EXPECT_EQ(wave.nBlockAlign, row.blockAlign);
        EXPECT_EQ(wave.nAvgBytesPerSec, row.bytesPerSec);
        // Catalogue blocks are plain PCM and carry no extra bytes.
        EXPECT_EQ(wave.cbSize, 0);
    }
}

TEST(FormatCatalogue, SerialisesTheWorkedRowAndTheFirstRowLittleEndian) {
    struct Case {
        SPSTREAMFORMAT id;
        std::array<std::uint8_t, 18> bytes;
    };
    // Each expected array is the 18-byte serial form of the built block, with every field written
    // low byte first in WAVEFORMATEX field order.
    const Case cases[] = {
        // 44100 Hz, 16 bits, stereo: align 4, 176400 bytes per second.
        {35,
         {0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10,
          0x00, 0x00, 0x00}},
        {4,
         {0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x08,
          0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        StreamFormat format;
        ASSERT_EQ(FormatFromId(c.id, &format), S_OK);
        EXPECT_EQ(SerializeWaveFormat(*format.WaveFormat()), c.bytes);
    }
}

// Every field gets distinct high and low bytes and cbSize is non-zero, so a swapped byte, a
// dropped high half or a misplaced field all change the output.
TEST(WaveFormatBytes, RoundTripEveryFieldIncludingHighBytes) {
    const WAVEFORMATEX original = Wave(0xFFFE, 0x0102, 0x89ABCDEF, 0x1234, 0x5678, 0xFEDCBA98, 22);
    const auto bytes = SerializeWaveFormat(original);
    const std::array<std::uint8_t, 18> expected = {0xFE, 0xFF, 0x02, 0x01, 0xEF, 0xCD,
                                                   0xAB, 0x89, 0x98, 0xBA, 0xDC, 0xFE,
                                                   0x78, 0x56, 0x34, 0x12, 0x16, 0x00};
    EXPECT_EQ(bytes, expected);
    // Re-serialising the parsed record must give the same 18 bytes, which also covers the fields
    // the direct checks below skip.
    const WAVEFORMATEX back = DeserializeWaveFormat(bytes);
    EXPECT_EQ(SerializeWaveFormat(back), bytes);
    EXPECT_EQ(back.nSamplesPerSec, 0x89ABCDEFu);
    EXPECT_EQ(back.nAvgBytesPerSec, 0xFEDCBA98u);
    EXPECT_EQ(back.cbSize, 22);
}

// Moves hand over the block pointer itself, and the source is left empty rather than sharing the
// block.
TEST(StreamFormatPair, StartsEmptyAndMovesItsBlockWithoutCopying) {
    StreamFormat fresh;
    ExpectEmpty(fresh);

    StreamFormat first;
    ASSERT_EQ(FormatFromId(35, &first), S_OK);
    const WAVEFORMATEX* block = first.WaveFormat();
    StreamFormat second(std::move(first));
    ExpectEmpty(first);
    EXPECT_EQ(second.WaveFormat(), block);

    StreamFormat third;
    ASSERT_EQ(FormatFromId(4, &third), S_OK);
    third = std::move(second);  // the old block of `third` is freed
    ExpectEmpty(second);
    EXPECT_EQ(third.WaveFormat(), block);
    // The moved-in block still maps back to id 35, so its contents survived the move.
    EXPECT_EQ(IdFromFormat(third), 35);

    third.Clear();
    ExpectEmpty(third);
}

TEST(FormatFromId, RoundTripsThroughIdFromFormatForEveryCatalogueId) {
    // Each id from the first to the last catalogue id must survive id to pair to id unchanged.
    for (SPSTREAMFORMAT id = kFirstCatalogueId; id <= kLastCatalogueId; ++id) {
        StreamFormat format;
        ASSERT_EQ(FormatFromId(id, &format), S_OK);
        EXPECT_EQ(IdFromFormat(format), id);
    }
}

TEST(FormatFromId, RefusesIdsOutsideTheCatalogueAndEmptiesThePair) {
    // Covers ids on each side of the catalogue range plus the type's extremes.
    for (SPSTREAMFORMAT id : {-1, 0, 1, 2, 3, 40, std::numeric_limits<SPSTREAMFORMAT>::min(),
                              std::numeric_limits<SPSTREAMFORMAT>::max()}) {
        SCOPED_TRACE(id);
        StreamFormat format;
        ASSERT_EQ(FormatFromId(22, &format), S_OK);  // the pair holds a block beforehand
        // A refused id must also drop the block the pair held before, not leave it in place.
        EXPECT_EQ(FormatFromId(id, &format), E_INVALIDARG);
        ExpectEmpty(format);
    }
}

TEST(FormatFromId, ReportsOutOfMemoryWhenTheBlockCannotBeAllocated) {
    StreamFormat format;
    ASSERT_EQ(FormatFromId(22, &format), S_OK);
    AllocationFailure failure(0);
    // The pair held a block before the failed allocation and must still come out empty.
    EXPECT_EQ(FormatFromId(35, &format), E_OUTOFMEMORY);
    ExpectEmpty(format);
}

// One IdFromFormat input: a label for the trace, the format GUID, an optional wave block (absent
// means a null pointer is passed) and the expected id.
struct IdCase {
    const char* what;
    GUID formatId;
    std::optional<WAVEFORMATEX> wave;
    SPSTREAMFORMAT expected;
};

constexpr GUID kOtherGuid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(IdFromFormat, NamesEachKindOfFormat) {
    // The null GUID wins over any block, and the text GUID gives SPSF_Text. A foreign GUID, or the
    // wave GUID with no block, is non-standard. A wave block is matched on tag, channels, rate and
    // bits only; a record that is not PCM, or not in the table, gives SPSF_ExtendedAudioFormat.
    const IdCase cases[] = {
        {"no format", GUID_NULL, std::nullopt, SPSF_NoAssignedFormat},
        {"no format with a block", GUID_NULL, Pcm(1, 22050, 16), SPSF_NoAssignedFormat},
        {"text", SPDFID_Text, std::nullopt, SPSF_Text},
        {"other GUID", kOtherGuid, Pcm(1, 22050, 16), SPSF_NonStandardFormat},
        {"wave GUID without block", SPDFID_WaveFormatEx, std::nullopt, SPSF_NonStandardFormat},
        {"22050/8/mono", SPDFID_WaveFormatEx, Pcm(1, 22050, 8), 20},
        {"8000/8/mono", SPDFID_WaveFormatEx, Pcm(1, 8000, 8), 4},
        {"48000/16/stereo", SPDFID_WaveFormatEx, Pcm(2, 48000, 16), 39},
        {"block align and byte rate are not compared", SPDFID_WaveFormatEx,
         Wave(WAVE_FORMAT_PCM, 2, 44100, 16, 7, 3), 35},
        {"non-PCM wave", SPDFID_WaveFormatEx, Wave(3, 1, 22050, 16, 2, 44100),
         SPSF_ExtendedAudioFormat},
        {"3 channels", SPDFID_WaveFormatEx, Pcm(3, 22050, 16), SPSF_ExtendedAudioFormat},
        {"0 channels", SPDFID_WaveFormatEx, Wave(1, 0, 22050, 16, 2, 44100),
         SPSF_ExtendedAudioFormat},
        {"rate not in the table", SPDFID_WaveFormatEx, Pcm(1, 22000, 16), SPSF_ExtendedAudioFormat},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer refers into the const array element, which outlives the call.
        EXPECT_EQ(IdFromFormat(c.formatId, c.wave ? &*c.wave : nullptr), c.expected);
    }
}

TEST(IdFromFormat, TwentyFourBitsLieOutsideTheCatalogue) {
    // 24 bits is PCM yet matches no row, so the result must lie outside the catalogue range
    // whichever marker is returned.
    const WAVEFORMATEX wave = Pcm(1, 22050, 24);
    const SPSTREAMFORMAT id = IdFromFormat(SPDFID_WaveFormatEx, &wave);
    EXPECT_FALSE(IsCatalogueId(id)) << id;
}

// FormatFromStream reads an audio device of the scripted engine whose format
// is the configured default output format.
class FormatFromStreamTest : public ::testing::Test {
  protected:
    // Each call reconfigures the engine and makes a fresh audio object. It then preloads the pair
    // with the id 4 block, so every test also checks that the old block is replaced or dropped.
    HRESULT Read(const GUID& formatId, std::optional<WAVEFORMATEX> wave) {
        engine.SetDefaultOutputFormat(formatId, wave);
        stream = engine.NewAudio();
        EXPECT_EQ(FormatFromId(4, &format), S_OK);  // a block the call must drop
        return FormatFromStream(stream.get(), &format);
    }

    ScriptedEngine engine;
    std::shared_ptr<scripted::ScriptedAudio> stream;
    StreamFormat format;
};

TEST_F(FormatFromStreamTest, ReadsTheStreamsWaveFormat) {
    ASSERT_EQ(Read(SPDFID_WaveFormatEx, Pcm(1, 22050, 16)), S_OK);
    EXPECT_EQ(format.FormatId(), SPDFID_WaveFormatEx);
    EXPECT_EQ(IdFromFormat(format), 22);
}

TEST_F(FormatFromStreamTest, KeepsAPairWithoutBlock) {
    ASSERT_EQ(Read(SPDFID_Text, std::nullopt), S_OK);
    EXPECT_EQ(format.FormatId(), SPDFID_Text);
    EXPECT_EQ(format.WaveFormat(), nullptr);
}

TEST_F(FormatFromStreamTest, ForcesExtraSizeToZeroForPcmOnly) {
    // PCM with cbSize 12 reads back as 0, while the non-PCM record below keeps its 32 extra bytes
    // and is classed as extended audio.
    ASSERT_EQ(Read(SPDFID_WaveFormatEx, Wave(WAVE_FORMAT_PCM, 1, 22050, 16, 2, 44100, 12)), S_OK);
    ASSERT_NE(format.WaveFormat(), nullptr);
    EXPECT_EQ(format.WaveFormat()->cbSize, 0);

    ASSERT_EQ(Read(SPDFID_WaveFormatEx, Wave(2, 1, 22050, 4, 256, 11100, 32)), S_OK);
    ASSERT_NE(format.WaveFormat(), nullptr);
    EXPECT_EQ(format.WaveFormat()->cbSize, 32);
    EXPECT_EQ(IdFromFormat(format), SPSF_ExtendedAudioFormat);
}

TEST_F(FormatFromStreamTest, RefusesAZeroChannelAlignOrRateFieldAndClearsThePair) {
    const struct {
        const char* what;
        WAVEFORMATEX wave;
    } cases[] = {
        {"0 channels", Wave(WAVE_FORMAT_PCM, 0, 22050, 16, 2, 44100)},
        {"0 block align", Wave(WAVE_FORMAT_PCM, 1, 22050, 16, 0, 44100)},
        {"0 bytes per second", Wave(WAVE_FORMAT_PCM, 1, 22050, 16, 2, 0)},
        {"0 bytes per second, not PCM", Wave(2, 1, 22050, 4, 256, 0, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A zero in channels, block align or byte rate is refused whether or not the record is
        // PCM, and the preloaded block must be gone afterwards.
        EXPECT_EQ(Read(SPDFID_WaveFormatEx, c.wave), E_INVALIDARG);
        ExpectEmpty(format);
    }
}

TEST_F(FormatFromStreamTest, PassesAFailedQueryThroughWithAnEmptyPair) {
    // Both a generic failure and a speech-specific error must pass through unchanged.
    for (HRESULT status : {E_FAIL, SPERR_UNINITIALIZED}) {
        // Clearing first keeps the previous iteration's override from lingering into this one.
        engine.ClearStatuses();
        engine.SetStatus("SpAudio.GetFormat", status);
        EXPECT_EQ(Read(SPDFID_WaveFormatEx, Pcm(1, 22050, 16)), status);
        ExpectEmpty(format);
    }
}

TEST_F(FormatFromStreamTest, ReturnsTheStreamsOwnSuccessStatus) {
    // A success code other than S_OK from the stream is returned as is, with the format still
    // filled in.
    engine.SetStatus("SpAudio.GetFormat", S_FALSE);
    EXPECT_EQ(Read(SPDFID_WaveFormatEx, Pcm(2, 44100, 16)), S_FALSE);
    EXPECT_EQ(IdFromFormat(format), 35);
}

TEST_F(FormatFromStreamTest, PassesTheStreamsOutOfMemoryThrough) {
    // Here the default output format is given by catalogue id rather than by GUID and block.
    engine.SetDefaultOutputFormat(22);
    stream = engine.NewAudio();
    // The guard is made only after the stream exists, so the failing allocation falls inside
    // FormatFromStream.
    AllocationFailure failure(0);
    EXPECT_EQ(FormatFromStream(stream.get(), &format), E_OUTOFMEMORY);
    ExpectEmpty(format);
}

TEST_F(FormatFromStreamTest, ReadsABoundFileStream) {
    auto file = engine.NewStream();
    StreamFormat wanted;
    ASSERT_EQ(FormatFromId(9, &wanted), S_OK);
    // The file is created with the format of id 9, so reading it back must name the same id.
    ASSERT_EQ(file->BindToFile("/tmp/x.wav", SPFM_CREATE_ALWAYS, &wanted.FormatId(),
                               wanted.WaveFormat(), SPFEI_ALL_EVENTS),
              S_OK);
    ASSERT_EQ(FormatFromStream(file.get(), &format), S_OK);
    EXPECT_EQ(IdFromFormat(format), 9);
}

}  // namespace
}  // namespace orvane
