/*
 * Tests for the user's file of readings, which maps Chinese words to pinyin. ParseUserReadings
 * turns text into entries plus one numbered problem per bad line. LoadUserReadings adds checks on
 * the file itself: its size limit, binary content and paths it cannot open.
 * NormalisePinyinSyllable folds the spellings users write into one form. The last test counts
 * resident pages of the linked reading table, so it depends on what the process has already
 * touched and skips when the table is in memory.
 */
#include "speech/mandarin/user_readings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "speech/mandarin/pinyin_syllable.h"
#include "speech/mandarin/user_readings_file.h"

// The reading table, where the library links it.
extern "C" const unsigned char orvane_mandarin_table_begin[];
extern "C" const unsigned char orvane_mandarin_table_end[];

namespace orvane::mandarin {
namespace {

TEST(UserReadingsTest, ReadsGoodLinesAndSkipsCommentsAndBlankLines) {
    // The text opens with a UTF-8 byte order mark and holds a comment, an empty line, a
    // whitespace-only line and a CRLF ending; only three lines are entries.
    const UserReadings readings = ParseUserReadings(
        "\xEF\xBB\xBF# names\n\n张朝阳\tzhang1 zhao1 yang2\r\n  \n吕\tLÜ3\n绿\tlu:4\n");
    EXPECT_EQ(readings.status, UserReadingsStatus::kOk);
    EXPECT_TRUE(readings.problems.empty());
    ASSERT_EQ(readings.entries.size(), 3u);
    EXPECT_EQ(readings.entries[0].word, U"张朝阳");
    EXPECT_EQ(readings.entries[0].syllables,
              (std::vector<std::string>{"zhang1", "zhao1", "yang2"}));
    // An upper-case LÜ3 is lowered and its ü spelled v, as is the lu: form on the next entry.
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
    // Each bad line yields exactly one problem, kept in file order.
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
        // mkstemp fills in the XXXXXX in place and creates the file; closing the descriptor leaves
        // an empty file for Write to overwrite in binary mode.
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
    // Each "好\thao3\n" adds 9 bytes, and the loop stops only once the text is past
    // kMaxUserReadingsBytes, so the file is strictly over the limit.
    std::string big;
    while (big.size() <= kMaxUserReadingsBytes) big += "好\thao3\n";
    Write(big);
    const UserReadings readings = LoadUserReadings(path_);
    EXPECT_EQ(readings.status, UserReadingsStatus::kTooLarge);
    EXPECT_TRUE(readings.entries.empty());
    EXPECT_FALSE(readings.status_message.empty());
}

TEST_F(UserReadingsFileTest, RefusesBinaryJunk) {
    // The explicit length keeps the embedded NUL and the bytes after it, which a C string would
    // cut off.
    Write(std::string("好\thao3\n\0\x01\x02\xFF", 12));
    const UserReadings readings = LoadUserReadings(path_);
    EXPECT_EQ(readings.status, UserReadingsStatus::kNotText);
    EXPECT_TRUE(readings.entries.empty());
}

TEST(UserReadingsTest, AMissingFileOrOneThatIsNoFileIsAStatus) {
    // A missing path, a directory and a device each count as unopenable, and each message must
    // name the path.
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
    // These are refused: a missing or out-of-range tone, a misspelled final, a bare tone, the
    // empty string, xv3, and a Chinese character.
    for (const char* bad : {"zhong", "zhong0", "zhong6", "zhongg4", "4", "", "xv3", "中1"}) {
        EXPECT_FALSE(NormalisePinyinSyllable(bad).has_value()) << bad;
    }
}

// Pages of [begin, end) this process has mapped in, from /proc/self/pagemap
// (bit 63 of each page's entry); -1 when it cannot be read.
long PagesMappedIn(const unsigned char* begin, const unsigned char* end) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Integer division gives the page index; end - 1 keeps a range that ends on a page boundary
    // from counting the next page. With 4096-byte pages, 0x1000 to 0x3000 covers pages 1 and 2.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) / page;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(end) - 1) / page;
    std::vector<std::uint64_t> entries(last - first + 1);
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const auto bytes = static_cast<ssize_t>(entries.size() * sizeof entries[0]);
    // pagemap holds one 8-byte entry per virtual page, so page n's entry starts at byte n × 8; a
    // short read counts as failure.
    const bool read = pread(fd, entries.data(), static_cast<std::size_t>(bytes),
                            static_cast<off_t>(first * sizeof entries[0])) == bytes;
    close(fd);
    if (!read) return -1;
    long mapped = 0;
    // Shifting by 63 leaves 1 for a page that is present and 0 otherwise.
    for (std::uint64_t entry : entries) mapped += static_cast<long>(entry >> 63);
    return mapped;
}

// The window's process checks the user's file for problems but reads no
// text: the table, megabytes of it, stays out of its memory until a reader
// is asked for.
TEST_F(UserReadingsFileTest, CheckingTheFileLeavesTheTableOutOfMemory) {
    Write("张朝阳\tzhang1 zhao1 yang2\n");
    const long before = PagesMappedIn(orvane_mandarin_table_begin, orvane_mandarin_table_end);
    if (before < 0) GTEST_SKIP() << "no /proc/self/pagemap";
    // The table's length in whole pages, the scale for the thresholds below.
    const long total = static_cast<long>((orvane_mandarin_table_end - orvane_mandarin_table_begin) /
                                         sysconf(_SC_PAGESIZE));
    // The table is opened once per process: after another test did, there is
    // nothing left to see.
    if (before > total / 2) GTEST_SKIP() << "the table is in use already; run alone, as ctest does";
    // Building the file parses it, which must not fault in the table.
    UserReadingsFile file(path_);
    EXPECT_EQ(file.Current().entries.size(), 1u);
    const long afterCheck = PagesMappedIn(orvane_mandarin_table_begin, orvane_mandarin_table_end);
    // The check may bring in less than a twentieth of the table's pages.
    EXPECT_LT(afterCheck - before, total / 20);
    // A reader does bring it in: the count above sees the table's pages.
    EXPECT_TRUE(file.Reader().HasTable());
    // Asking for the reader must bring in more than a quarter of the table.
    EXPECT_GT(PagesMappedIn(orvane_mandarin_table_begin, orvane_mandarin_table_end) - afterCheck,
              total / 4);
}

}  // namespace
}  // namespace orvane::mandarin
