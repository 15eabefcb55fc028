// Saves in the compressed kinds through the real engine, read back by
// programs that did not write them: each file is the kind asked for, in the
// output format's channels and (where the kind has it) rate, as long as the
// WAV save of the same text, and sounds like it. A stopped save and a save
// whose helper died leave files that play to where they stopped.
#include <cstdio>
#include <iostream>

#include "speech/output/encoded_file_stream.h"
#include "speech/output_binding.h"
#include "tests/espeak/engine_support.h"
#include "tests/tools/encoded_audio.h"
#include "tests/tools/scoped_mount.h"

namespace orvane::espeak::testing {
namespace {

using orvane::testing::CompareSignals;
using orvane::testing::DecodeFile;
using orvane::testing::HaveProgram;
using orvane::testing::OpusInputRate;
using orvane::testing::ProbeFile;
using orvane::testing::SmallDisk;
using orvane::testing::SoxiFile;

struct KindCase {
    FileKind kind;
    const char* extension;
    const char* codec;  // as ffprobe names it
    // Frames a decoder may add or drop at the ends besides 50 ms; and the
    // fidelity to the WAV save the kind keeps (a lossless kind: the samples).
    double paddingSeconds;
    double minSnrDb;
};

// Measured on the table's formats: MP3 16-30 dB (16 at 8 kHz, where it has
// the least room), Opus 17-21 dB, Vorbis 21-25 dB; FLAC is sample for sample
// (reported as 200 dB).
const KindCase kKinds[] = {
    {FileKind::Mp3, "mp3", "mp3", 2 * 1152 / 8000.0, 14},
    {FileKind::Opus, "opus", "opus", 0.0800, 14},
    {FileKind::Flac, "flac", "flac", 0, 200},
    {FileKind::Vorbis, "ogg", "vorbis", 0.0100, 18},
};

struct FormatCase {
    SPSTREAMFORMAT id;
    int rate;
    int channels;
    int bits;
    int opusRate;  // the nearest higher rate Opus has
};

const FormatCase kFormats[] = {
    {4, 8000, 1, 8, 8000},    {10, 11025, 1, 16, 12000}, {22, 22050, 1, 16, 24000},
    {29, 32000, 2, 8, 48000}, {35, 44100, 2, 16, 48000}, {39, 48000, 2, 16, 48000},
};

std::string Name(const ::testing::TestParamInfo<FormatCase>& info) {
    return std::to_string(info.param.rate) + "Hz" + std::to_string(info.param.bits) + "bit" +
           (info.param.channels == 2 ? "Stereo" : "Mono");
}

// Binds a file of `kind` in a catalogue format.
std::shared_ptr<ISpStream> BindKind(const std::string& path, SPSTREAMFORMAT id, FileKind kind,
                                    HRESULT* status) {
    StreamFormat format;
    *status = FormatFromId(id, &format);
    std::shared_ptr<ISpStream> file;
    FileTags tags{"A short test", "Orvane"};
    if (Succeeded(*status)) *status = BindFileStream(path, format, kind, tags, &file, nullptr);
    return file;
}

// Speaks a text into a new file of `kind`, waits and finishes the file; the
// first failing status.
HRESULT SaveAs(ISpVoice* voice, std::u16string_view text, const std::string& path,
               SPSTREAMFORMAT id, FileKind kind) {
    HRESULT status = S_OK;
    auto file = BindKind(path, id, kind, &status);
    if (Failed(status)) return status;
    status = voice->SetOutput(file, true);
    if (Failed(status)) return status;
    const std::u16string copy(text);
    status = voice->Speak(copy.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr);
    const HRESULT done = voice->WaitUntilDone(INFINITE_WAIT);
    if (Succeeded(status)) status = done;
    voice->SetOutput(nullptr, false);
    const HRESULT closed = std::dynamic_pointer_cast<ISpEncodedStream>(file)->Close();
    return Failed(status) ? status : closed;
}

bool HaveReaders() {
    return HaveProgram("ffprobe") && HaveProgram("ffmpeg") && HaveProgram("soxi");
}

class CompressedSaveTest : public ::testing::TestWithParam<FormatCase> {
  protected:
    void SetUp() override {
        if (!HaveReaders()) GTEST_SKIP() << "needs ffmpeg and sox (scripts/install-deps.sh)";
        voice_ = CreateVoice();
        ASSERT_TRUE(voice_);
        ASSERT_EQ(voice_->SetVoice(VoiceToken(u"en-US")), S_OK);
    }

    EngineRuntime runtime_;
    TempDir dir_;
    std::shared_ptr<ISpVoice> voice_;
};

TEST_P(CompressedSaveTest, EachKindIsReadByOtherProgramsAsLongAndAlikeAsTheWavSave) {
    const FormatCase& format = GetParam();
    const std::u16string text = u"Hello there. The river rose after three days of rain.";
    const std::string wavPath = dir_.File("reference.wav");
    ASSERT_EQ(RenderToFile(voice_.get(), text, wavPath, format.id), S_OK);
    const WavContents wav = ReadWav(wavPath);
    ASSERT_TRUE(wav.ok);
    ASSERT_GT(wav.Seconds(), 1.0);

    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.extension);
        const std::string path = dir_.File(std::string("saved.") + kind.extension);
        ASSERT_EQ(SaveAs(voice_.get(), text, path, format.id, kind.kind), S_OK);
        const int rate = kind.kind == FileKind::Opus ? format.opusRate : format.rate;

        const auto probe = ProbeFile(path);
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.codec, kind.codec);
        EXPECT_EQ(probe.channels, format.channels);
        EXPECT_EQ(probe.title, "A short test");
        if (kind.kind == FileKind::Opus) {
            // Opus always decodes at 48 kHz; the rate it was made at is in its
            // header. Debian's sox has no Opus reader.
            EXPECT_EQ(OpusInputRate(path), rate);
        } else {
            EXPECT_EQ(probe.sampleRate, rate);
            const auto sox = SoxiFile(path);
            ASSERT_TRUE(sox.ok);
            EXPECT_EQ(sox.channels, format.channels);
            EXPECT_EQ(sox.sampleRate, rate);
        }

        const auto decoded = DecodeFile(path, format.rate, format.channels);
        ASSERT_FALSE(decoded.empty());
        const double seconds = double(decoded.size() / format.channels) / format.rate;
        EXPECT_NEAR(seconds, wav.Seconds(), 0.050 + kind.paddingSeconds);

        const auto likeness = CompareSignals(wav.samples, decoded, format.channels, 300);
        // 8-bit samples are coarse: against them even a lossless file is only as
        // close as their own quantisation.
        const double minSnr = format.bits == 8 ? std::min(kind.minSnrDb, 30.0) : kind.minSnrDb;
        EXPECT_GE(likeness.snrDb, minSnr) << "lag " << likeness.lag;
        std::cout << "[ figure ] " << kind.extension << " at " << format.rate << " Hz "
                  << format.bits << "-bit " << format.channels << " ch: SNR " << likeness.snrDb
                  << " dB, lag " << likeness.lag << " frames, "
                  << std::filesystem::file_size(path) * 8 / wav.Seconds() / 1000 << " kbit/s\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedSaveTest, ::testing::ValuesIn(kFormats), Name);

class InterruptedCompressedSaveTest : public ::testing::TestWithParam<KindCase> {
  protected:
    void SetUp() override {
        if (!HaveReaders()) GTEST_SKIP() << "needs ffmpeg and sox (scripts/install-deps.sh)";
        voice_ = CreateVoice();
        ASSERT_TRUE(voice_);
        ASSERT_EQ(voice_->SetVoice(VoiceToken(u"en-US")), S_OK);
    }

    double DecodedSeconds(const std::string& path) const {
        const auto decoded = DecodeFile(path, 22050, 1);
        return double(decoded.size()) / 22050;
    }

    EngineRuntime runtime_;
    TempDir dir_;
    std::shared_ptr<ISpVoice> voice_;
};

std::string KindName(const ::testing::TestParamInfo<KindCase>& info) { return info.param.codec; }

TEST_P(InterruptedCompressedSaveTest, AStoppedSavePlaysToWhereItStopped) {
    const std::string path = dir_.File(std::string("stopped.") + GetParam().extension);
    HRESULT status = S_OK;
    auto file = BindKind(path, 22, GetParam().kind, &status);
    ASSERT_EQ(status, S_OK);
    auto encoded = std::dynamic_pointer_cast<EncodedFileStream>(file);
    ASSERT_TRUE(encoded);
    ASSERT_EQ(voice_->SetOutput(file, true), S_OK);
    const std::u16string text = EnglishText(400);
    ASSERT_EQ(voice_->Speak(text.c_str(), SPF_ASYNC | SPF_IS_NOT_XML, nullptr), S_OK);
    for (int tries = 0; tries < 3000 && encoded->SecondsWritten() < 3; ++tries) usleep(10000);
    ASSERT_GE(encoded->SecondsWritten(), 3) << "the save did not get going";
    voice_->Speak(nullptr, SPF_PURGEBEFORESPEAK, nullptr);
    voice_->WaitUntilDone(INFINITE_WAIT);
    voice_->SetOutput(nullptr, false);
    const double written = encoded->SecondsWritten();
    EXPECT_EQ(encoded->Close(), S_OK);
    file.reset();
    encoded.reset();

    EXPECT_TRUE(ProbeFile(path).ok);
    const double decoded = DecodedSeconds(path);
    EXPECT_GE(decoded, written - 0.001);
    // It did stop: the whole text is minutes long.
    EXPECT_LT(decoded, written + 5);
}

TEST_P(InterruptedCompressedSaveTest, ASaveWhoseHelperDiedFailsAndPlaysWhatCameBefore) {
    std::u16string crash;
    for (int i = 0; i < 300; ++i) crash += u"s'";
    const std::u16string before = EnglishText(60);
    const std::string path = dir_.File(std::string("crashed.") + GetParam().extension);
    EXPECT_EQ(
        SaveAs(voice_.get(), before + crash + u" " + EnglishText(60), path, 22, GetParam().kind),
        SPERR_ENGINE_CRASHED);
    EXPECT_TRUE(ProbeFile(path).ok);
    const std::string beforePath = dir_.File("before.wav");
    ASSERT_EQ(RenderToFile(voice_.get(), before, beforePath, 22), S_OK);
    const double expected = ReadWav(beforePath).Seconds();
    const double decoded = DecodedSeconds(path);
    EXPECT_GT(decoded, 0.9 * expected);
    EXPECT_LT(decoded, 1.1 * expected);
}

TEST_P(InterruptedCompressedSaveTest, AFullDiskFailsTheSave) {
    SmallDisk disk(dir_.Path(), "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << disk.Error();
    const std::string path = dir_.File(std::string("full.") + GetParam().extension);
    const HRESULT status = SaveAs(voice_.get(), EnglishText(200), path, 39, GetParam().kind);
    EXPECT_TRUE(Failed(status)) << StatusMessage(status);
    // The engine goes on: the next save to a disk with room succeeds.
    TempDir roomy;
    EXPECT_EQ(SaveAs(voice_.get(), u"Still speaking.",
                     roomy.File(std::string("ok.") + GetParam().extension), 22, GetParam().kind),
              S_OK);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterruptedCompressedSaveTest, ::testing::ValuesIn(kKinds),
                         KindName);

}  // namespace
}  // namespace orvane::espeak::testing
