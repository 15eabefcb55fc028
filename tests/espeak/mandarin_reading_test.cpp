// The Mandarin front end inside the real engine: the user's readings file as
// a text starts, its problems told once by the window's process, and texts
// the front end must survive.
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "tests/espeak/engine_support.h"
#include "tests/tools/captured_stderr.h"

namespace orvane::espeak::testing {
namespace {

using orvane::testing::CapturedStderr;

// Each test gets its own configuration directory and a voice set to Mandarin pinyin. The members
// are built in declaration order and destroyed in reverse, so the voice is released before the
// runtime, and the temporary directory outlives the environment that points into it.
class MandarinReadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Helpers take the environment when they start.
        environment_.Set("XDG_CONFIG_HOME", dir_.File("config"));
        // The readings file lives in this directory, and an output file stream does not create
        // missing directories.
        std::filesystem::create_directories(dir_.File("config/orvane"));
        voice_ = CreateVoice();
        ASSERT_TRUE(voice_);
        // Every render in these tests uses this voice, the same one the references are rendered
        // with.
        ASSERT_EQ(voice_->SetVoice(VoiceToken(u"cmn-Latn-pinyin")), S_OK);
    }

    std::string ReadingsPath() const { return dir_.File("config/orvane/readings.txt"); }

    void WriteReadings(const std::string& contents) {
        // Truncating makes each write replace the whole file, so an edit leaves nothing of the
        // earlier contents behind.
        std::ofstream(ReadingsPath(), std::ios::binary | std::ios::trunc) << contents;
    }

    // Every render overwrites the same file. A failed render is recorded as a failed expectation,
    // but the file is still read and returned.
    WavContents Render(std::u16string_view text) {
        const std::string path = dir_.File("render.wav");
        EXPECT_EQ(RenderToFile(voice_.get(), text, path), S_OK);
        return ReadWav(path);
    }

    WavContents Reference(const std::string& reading) {
        // The reference speaks the reading given directly in pinyin, so a match shows which
        // reading the front end chose for the characters.
        return ReferenceRender("sit/cmn-Latn-pinyin", 175, reading, dir_);
    }

    TempDir dir_;
    ScopedEnvironment environment_;
    EngineRuntime runtime_;
    std::shared_ptr<ISpVoice> voice_;
};

TEST_F(MandarinReadingTest, TheUsersReadingsWinAndEachBadLineIsToldOnceWithItsNumber) {
    WriteReadings(
        "# names\n"
        "张朝阳\tzhang1 chao2 yang2\n"
        "no tab on this line\n"
        "好人\thao3 xyz9\n");
    // Capturing starts before the first text, because the file is read as a text starts.
    CapturedStderr captured(dir_.File("stderr.txt"));
    const WavContents expected = Reference("zhang1 chao2 yang2 lai2 le5.");
    // Two texts check that the bad lines are not told again when the file is read a second time.
    for (int text = 0; text < 2; ++text) {
        const WavContents ours = Render(u"张朝阳来了。");
        EXPECT_TRUE(ours.samples == expected.samples) << "text " << text;
    }
    const std::string told = captured.Restore();
    EXPECT_NE(told.find(ReadingsPath() + ": line 3"), std::string::npos) << told;
    EXPECT_NE(told.find(ReadingsPath() + ": line 4"), std::string::npos) << told;
    // Two lines of output means one per bad line: nothing for the comment, and nothing repeated on
    // the second text.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 2) << told;
}

TEST_F(MandarinReadingTest, AnEditCountsFromTheNextText) {
    WriteReadings("张朝阳\tzhang1 chao2 yang2\n");
    EXPECT_TRUE(Render(u"张朝阳来了。").samples ==
                Reference("zhang1 chao2 yang2 lai2 le5.").samples);
    // The reading of the middle character changes, and the next text must already use the new
    // reading.
    WriteReadings("张朝阳\tzhang1 zhao1 yang2\n# the name is read so\n");
    EXPECT_TRUE(Render(u"张朝阳来了。").samples ==
                Reference("zhang1 zhao1 yang2 lai2 le5.").samples);
}

// A file the program cannot use is told once and the dictionary reads on.
struct BadFile {
    const char* name;
    void (*make)(const std::string& path);
    const char* told;
};
void PrintTo(const BadFile& file, std::ostream* os) { *os << file.name; }

const BadFile kBadFiles[] = {
    {"Binary",
     [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << std::string(
                                                      "\x7f"
                                                      "ELF\0\0\x01\x02",
                                                      8)
                                               << "重庆\tzhong4 qing4\n";
     },
     ""},
    {"HundredMegabytes",
     [](const std::string& path) {
         std::ofstream(path) << "重庆\tzhong4 qing4\n";
         // 100u << 20 is 104857600 bytes; the file is padded out to that size with zero bytes.
         std::filesystem::resize_file(path, 100u << 20);
     },
     ""},
    {"Directory", [](const std::string& path) { std::filesystem::create_directory(path); }, ""},
};

class BadReadingsFileTest : public MandarinReadingTest,
                            public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadReadingsFileTest, IsToldOnceAndTheDictionaryReads) {
    GetParam().make(ReadingsPath());
    CapturedStderr captured(dir_.File("stderr.txt"));
    // Each bad file holds a reading starting zhong4, but the expected sound is the dictionary's
    // chong2, so nothing may be taken from such a file.
    const WavContents expected = Reference("chong2 qing4 de5 yue4 dui4.");
    for (int text = 0; text < 2; ++text)
        EXPECT_TRUE(Render(u"重庆的乐队。").samples == expected.samples) << "text " << text;
    const std::string told = captured.Restore();
    EXPECT_EQ(told.rfind("orvane: " + ReadingsPath() + ": ", 0), 0u) << told;
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
}

INSTANTIATE_TEST_SUITE_P(Files, BadReadingsFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts the front end must take whole: each renders, and those with words
// speak for as long as their words take at least.
TEST_F(MandarinReadingTest, AwkwardTextsRender) {
    // 2000 digits in at least 200 seconds allows at most ten digits a second.
    const std::u16string longNumber(2000, u'7');
    const struct {
        std::u16string text;
        double atLeastSeconds;
    } cases[] = {
        {u"号码" + longNumber + u"。", 200.0},  // digit by digit, a few a second
        {u"我用iPhone听了68%的🎵音乐，Wi-Fi很快😀。", 2.0},
        {std::u16string(u"半个\xD800字符和\xDC00另一半。"), 1.0},
        {u"重慶的樂隊在2019年3月8日演出。", 2.0},
        {u"，。！？…… ——", 0.0},
    };
    for (const auto& c : cases) {
        const WavContents ours = Render(c.text);
        ASSERT_TRUE(ours.ok);
        EXPECT_GE(ours.Seconds(), c.atLeastSeconds);
    }
}

}  // namespace
}  // namespace orvane::espeak::testing
