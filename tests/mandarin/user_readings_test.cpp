#include "speech/mandarin/user_readings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "speech/mandarin/pinyin_syllable.h"

namespace orvane::mandarin {
namespace {

TEST(UserReadingsTest, ReadsGoodLinesAndSkipsCommentsAndBlankLines) {
    const UserReadings readings = ParseUserReadings(
        "\xEF\xBB\xBF# names\n\n张朝阳\tzhang1 zhao1 yang2\r\n  \n吕\tLÜ3\n绿\tlu:4\n");
    EXPECT_EQ(readings.status, UserReadingsStatus::kOk);
    EXPECT_TRUE(readings.problems.empty());
    ASSERT_EQ(readings.entries.size(), 3u);
    EXPECT_EQ(readings.entries[0].word, U"张朝阳");
    EXPECT_EQ(readings.entries[0].syllables,
              (std::vector<std::string>{"zhang1", "zhao1", "yang2"}));
    EXPECT_EQ(readings.entries[1].syllables, std::vector<std::string>{"lv3"});
    EXPECT_EQ(readings.entries[2].syllables, std::vector<std::string>{"lv4"});
}

TEST(UserReadingsTest, ReportsEachBadLineWithItsNumber) {
    struct Bad {
        const char* line;
        LineProblem problem;
    };
    const Bad bad[] = {
        {"张朝阳 zhang1 zhao1 yang2", LineProblem::kNoTab},
        {"张朝阳\tzhang1 zhao yang2", LineProblem::kBadSyllable},
        {"张朝阳\tzhang1 zhao6 yang2", LineProblem::kBadSyllable},
        {"张朝阳\tzhangg1 zhao1 yang2", LineProblem::kBadSyllable},
        {"张朝阳\tzhang1 zhao1", LineProblem::kSyllableCount},
        {"张\tzhang1 zhao1", LineProblem::kSyllableCount},
        {"\tzhang1", LineProblem::kNoWord},
        {"ABC\ta1 b1 c1", LineProblem::kNotChinese},
        {"张\xFF\tzhang1 zhao1", LineProblem::kNotUtf8},
    };
    std::string text = "好\thao3\n";
    for (const Bad& b : bad) text += std::string(b.line) + "\n";
    const UserReadings readings = ParseUserReadings(text);
    ASSERT_EQ(readings.entries.size(), 1u);
    ASSERT_EQ(readings.problems.size(), std::size(bad));
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        SCOPED_TRACE(bad[i].line);
        EXPECT_EQ(readings.problems[i].line, i + 2);
        EXPECT_EQ(readings.problems[i].problem, bad[i].problem);
        EXPECT_EQ(readings.problems[i].message.rfind("line " + std::to_string(i + 2) + ": ", 0),
                  0u);
    }
}

class UserReadingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/orvane-user-readings.XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string path_;
};

TEST_F(UserReadingsFileTest, LoadsAFile) {
    Write("张朝阳\tzhang1 zhao1 yang2\nbad line\n");
    const UserReadings readings = LoadUserReadings(path_);
    EXPECT_EQ(readings.status, UserReadingsStatus::kOk);
    EXPECT_EQ(readings.entries.size(), 1u);
    ASSERT_EQ(readings.problems.size(), 1u);
    EXPECT_EQ(readings.problems[0].line, 2u);
}

TEST_F(UserReadingsFileTest, RefusesAFileOverTheLimit) {
    std::string big;
    while (big.size() <= kMaxUserReadingsBytes) big += "好\thao3\n";
    Write(big);
    const UserReadings readings = LoadUserReadings(path_);
    EXPECT_EQ(readings.status, UserReadingsStatus::kTooLarge);
    EXPECT_TRUE(readings.entries.empty());
    EXPECT_FALSE(readings.status_message.empty());
}

TEST_F(UserReadingsFileTest, RefusesBinaryJunk) {
    Write(std::string("好\thao3\n\0\x01\x02\xFF", 12));
    const UserReadings readings = LoadUserReadings(path_);
    EXPECT_EQ(readings.status, UserReadingsStatus::kNotText);
    EXPECT_TRUE(readings.entries.empty());
}

TEST(UserReadingsTest, AMissingFileOrOneThatIsNoFileIsAStatus) {
    for (const char* path : {"/nonexistent/orvane/readings.txt", "/tmp", "/dev/zero"}) {
        const UserReadings readings = LoadUserReadings(path);
        EXPECT_EQ(readings.status, UserReadingsStatus::kCannotOpen) << path;
        EXPECT_NE(readings.status_message.find(path), std::string::npos) << path;
    }
}

TEST(PinyinSyllableTest, NormalisesWhatUsersWrite) {
    const std::pair<const char*, const char*> good[] = {
        {"zhong4", "zhong4"}, {"Zhong4", "zhong4"}, {"lv4", "lv4"}, {"lü4", "lv4"},
        {"lu:4", "lv4"},      {"nue4", "nve4"},     {"de5", "de5"}, {"er2", "er2"},
    };
    for (const auto& [in, out] : good) EXPECT_EQ(NormalisePinyinSyllable(in), out) << in;
    for (const char* bad : {"zhong", "zhong0", "zhong6", "zhongg4", "4", "", "xv3", "中1"}) {
        EXPECT_FALSE(NormalisePinyinSyllable(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace orvane::mandarin
