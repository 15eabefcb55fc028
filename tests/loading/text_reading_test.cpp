// Reading text files block by block in a given charset, and the causes
// reported when a file cannot be read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/loading/test_files.h"
#include "ui/text_decoder.h"
#include "ui/text_loading.h"

namespace orvane {
namespace {

using test::ScratchDir;
using test::Utf16LeBytes;

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::u16string Repeat(const std::u16string& piece, std::size_t times) {
    std::u16string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct DecodeCase {
    const char* name;
    const char* charset;
    std::string bytes;
    std::u16string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// 4096 bytes in a block; a character placed at `offset` with `lead` bytes of
// ASCII before it.
std::vector<DecodeCase> EdgeCases() {
    const std::string gbk_zhong = "\xD6\xD0";          // 中
    const std::string gb_u20000 = "\x95\x32\x82\x36";  // U+20000
    const std::string utf8_grin = "\xF0\x9F\x98\x80";  // U+1F600
    const std::u16string grin = u"\U0001F600";
    const std::u16string u20000 = u"\U00020000";
    return {
        {"GbkTwoByteAt4095", "GBK", Repeat("a", 4095) + gbk_zhong + "b",
         Repeat(u"a", 4095) + u"中b"},
        {"Gb18030TwoByteAt4095", "GB18030", Repeat("a", 4095) + gbk_zhong,
         Repeat(u"a", 4095) + u"中"},
        {"Gb18030FourByteSplit1of3", "GB18030", Repeat("a", 4095) + gb_u20000 + "z",
         Repeat(u"a", 4095) + u20000 + u"z"},
        {"Gb18030FourByteSplit2of2", "GB18030", Repeat("a", 4094) + gb_u20000 + "z",
         Repeat(u"a", 4094) + u20000 + u"z"},
        {"Gb18030FourByteSplit3of1", "GB18030", Repeat("a", 4093) + gb_u20000 + "z",
         Repeat(u"a", 4093) + u20000 + u"z"},
        {"Utf8FourByteSplit1of3", "UTF-8", Repeat("a", 4095) + utf8_grin + "z",
         Repeat(u"a", 4095) + grin + u"z"},
        {"Utf8FourByteSplit2of2", "UTF-8", Repeat("a", 4094) + utf8_grin + "z",
         Repeat(u"a", 4094) + grin + u"z"},
        {"Utf8FourByteSplit3of1", "UTF-8", Repeat("a", 4093) + utf8_grin + "z",
         Repeat(u"a", 4093) + grin + u"z"},
        {"Utf8ThreeByteAcrossSecondBoundary", "UTF-8", Repeat("a", 8191) + "\xE4\xB8\xAD",
         Repeat(u"a", 8191) + u"中"},
        {"ZeroAtOffset10Of100", "GBK",
         std::string("0123456789") + std::string(1, '\0') + Repeat("x", 89), u"0123456789"},
        // Each block stops at its own first 0 byte; the next starts afresh.
        {"ZeroInEveryBlock", "UTF-8",
         "ab" + std::string(1, '\0') + Repeat("x", 4093) + "cd" + std::string(1, '\0') + "yy",
         u"abcd"},
        // UTF-16 taken as GBK: 世界 is 16 4E 4C 75 with no 0 byte, then each
        // ASCII block ends after its first letter.
        {"Utf16FileAsCodePage", "GBK", Utf16LeBytes(Repeat(u"世界", 1024) + Repeat(u"AB", 2048)),
         Repeat(u"\x16NLu", 1024) + u"AA"},
        {"Utf16WithByteOrderMark", "UTF-8", Utf16LeBytes(u"\uFEFFHi"), u"\uFFFD\uFFFDH"},
        {"EmptyFile", "GBK", "", u""},
        {"CrLfKept", "GBK", "one\r\ntwo\rthree\n\r\n", u"one\r\ntwo\rthree\n\r\n"},
        {"Utf8ByteOrderMarkIsText", "UTF-8", "\xEF\xBB\xBFok", u"\uFEFFok"},
        {"GbkInvalidBytesGoOn", "GBK",
         "a\xFF"
         "b\x81 c",
         u"a\uFFFDb\uFFFD c"},
        {"Utf8InvalidBytesGoOn", "UTF-8",
         "a\xC0\x80"
         "b\xED\xA0\x80"
         "c",
         u"a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFDc"},
        {"Utf8CutShortAtEnd", "UTF-8", "ok\xF0\x9F", u"ok\uFFFD\uFFFD"},
        {"GbkLeadByteEndsFile", "GBK", Repeat("a", 4095) + "\xD6", Repeat(u"a", 4095) + u"\uFFFD"},
        // A lead byte cut off by a 0 byte is not joined to the next block.
        {"LeadByteBeforeZeroStaysBroken", "GBK",
         "ab\xD6" + std::string(1, '\0') + Repeat("x", 4092) +
             "\xD0\xFF"
             "yz",
         u"ab\uFFFD\uFFFD\uFFFDyz"},
        {"CarriedLeadMeetsZero", "GBK", Repeat("a", 4095) + "\xD6" + std::string(1, '\0') + "q",
         Repeat(u"a", 4095) + u"\uFFFD"},
    };
}

class EdgeCaseTest : public testing::TestWithParam<DecodeCase> {
  protected:
    ScratchDir dir_;
};

TEST_P(EdgeCaseTest, LoadsAsExpected) {
    const DecodeCase& c = GetParam();
    const std::string path = dir_.Write("case.txt", c.bytes);
    QString text = QStringLiteral("previous");
    const TextLoadResult result = LoadTextFile(path, c.charset, text);
    ASSERT_EQ(result.outcome, TextLoadOutcome::kLoaded);
    EXPECT_EQ(text.toStdU16String(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, EdgeCaseTest, testing::ValuesIn(EdgeCases()),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                             return std::string(info.param.name);
                         });

std::string Encode(const std::u16string& text, const char* charset) {
    std::optional<std::string> out = test::EncodeText(text, charset);
    EXPECT_TRUE(out.has_value()) << charset;
    return out.value_or(std::string());
}

// A long text whose characters of every width land across block boundaries at
// every possible split; it must come back exactly.
TEST(LongTextTest, RoundTripsThroughEveryCharset) {
    const std::u16string bmp = u"春眠不觉晓，处处闻啼鸟。\r\nAbc 1.\t夜来风雨声";
    const std::u16string wide = u"\U00020000\U0002A6D6𠀋";
    struct Charset {
        const char* name;
        std::u16string piece;
    };
    const std::vector<Charset> charsets = {
        {"GBK", bmp}, {"GB18030", bmp + wide}, {"UTF-8", bmp + wide + u"é€😀"}};
    ScratchDir dir;
    for (const Charset& charset : charsets) {
        const std::u16string original = Repeat(charset.piece, 2000);
        const std::string bytes = Encode(original, charset.name);
        ASSERT_GT(bytes.size(), 20 * kTextBlockSize);
        const std::string path = dir.Write(std::string(charset.name) + ".txt", bytes);
        QString text;
        ASSERT_EQ(LoadTextFile(path, charset.name, text).outcome, TextLoadOutcome::kLoaded);
        EXPECT_TRUE(text.toStdU16String() == original)
            << charset.name << ": " << text.size() << " units, expected " << original.size();
    }
}

std::u16string DecodeInOneBlock(const std::string& bytes, const char* charset) {
    auto decoder = BlockDecoder::Create(charset);
    QString text;
    decoder->Decode(bytes, text);
    decoder->Finish(text);
    return text.toStdU16String();
}

bool HasUnpairedSurrogate(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Arbitrary bytes without a 0 byte: where the blocks end must make no
// difference, so reading the file block by block gives what one block
// holding all of it gives; and the result is well-formed UTF-16.
TEST(LongTextTest, BlockEndsChangeNothingForArbitraryBytes) {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::uniform_int_distribution<int> any(1, 0xFF);
    std::string bytes;
    while (bytes.size() < 40 * kTextBlockSize) {
        // Mostly high bytes, so that lead bytes and broken sequences are common.
        bytes += static_cast<char>(random() % 4 == 0 ? any(random) : high(random));
    }
    ScratchDir dir;
    const std::string path = dir.Write("noise.txt", bytes);
    for (const char* charset : {"GBK", "GB18030", "UTF-8"}) {
        QString loaded;
        ASSERT_EQ(LoadTextFile(path, charset, loaded).outcome, TextLoadOutcome::kLoaded);
        const std::u16string text = loaded.toStdU16String();
        EXPECT_TRUE(text == DecodeInOneBlock(bytes, charset)) << charset;
        EXPECT_FALSE(HasUnpairedSurrogate(text)) << charset;
        EXPECT_GT(text.size(), bytes.size() / 4) << charset;
    }
}

// One call may give more text than the decoder buffers at a time; replacement
// characters may fall just where its buffer is full.
TEST(BlockDecoderTest, LargeBlockWithReplacementsAtBufferEdgesComesOutWhole) {
    const std::string bytes = Repeat("a", 4095) + "\xFF\xFF" + "b" + Repeat("c", 9000) +
                              "\xC3\xA9" + Repeat("\xF0\x9F\x98\x80", 3000);
    const std::u16string expected = Repeat(u"a", 4095) + u"\uFFFD\uFFFDb" + Repeat(u"c", 9000) +
                                    u"é" + Repeat(u"\U0001F600", 3000);
    EXPECT_TRUE(DecodeInOneBlock(bytes, "UTF-8") == expected);
}

TEST(LongTextTest, UnknownCharsetIsAnUnspecifiedError) {
    ScratchDir dir;
    const std::string path = dir.Write("a.txt", "abc");
    QString text = QStringLiteral("kept");
    const TextLoadResult result = LoadTextFile(path, "NO-SUCH-CHARSET", text);
    EXPECT_EQ(result.outcome, TextLoadOutcome::kFileError);
    EXPECT_EQ(result.cause, FileErrorCause::kUnspecified);
    EXPECT_EQ(text, QStringLiteral("kept"));
}

// Real failures of the file system, each with the cause it must report.
class FileErrorTest : public testing::Test {
  protected:
    TextLoadResult Load(const std::string& path) { return LoadTextFile(path, "UTF-8", text_); }

    void ExpectCause(const std::string& path, FileErrorCause cause) {
        const TextLoadResult result = Load(path);
        EXPECT_EQ(result.outcome, TextLoadOutcome::kFileError) << path;
        EXPECT_EQ(result.cause, cause) << path;
        EXPECT_EQ(text_, QStringLiteral("kept")) << path;
    }

    ScratchDir dir_;
    QString text_ = QStringLiteral("kept");
};

TEST_F(FileErrorTest, PathProblems) {
    const std::string plain = dir_.Write("plain.txt", "x");
    const std::filesystem::path& d = dir_.path();
    std::filesystem::create_symlink(d / "loop-b", d / "loop-a");
    std::filesystem::create_symlink(d / "loop-a", d / "loop-b");
    std::filesystem::create_directory(d / "folder.txt");
    mkfifo((d / "fifo.txt").c_str(), 0644);

    ExpectCause((d / "missing.txt").string(), FileErrorCause::kNotFound);
    ExpectCause((d / "no-dir" / "a.txt").string(), FileErrorCause::kNotFound);
    ExpectCause(plain + "/inner.txt", FileErrorCause::kBadPath);
    ExpectCause((d / std::string(300, 'n')).string(), FileErrorCause::kBadPath);
    ExpectCause((d / "loop-a").string(), FileErrorCause::kBadPath);
    // Opening a directory for reading works on Linux; it is refused as the
    // home platform refuses it, as access denied.
    ExpectCause((d / "folder.txt").string(), FileErrorCause::kAccessDenied);
    // A FIFO with no writer must neither hang nor load.
    ExpectCause((d / "fifo.txt").string(), FileErrorCause::kAccessDenied);
}

TEST_F(FileErrorTest, UnreadableFileIsAccessDenied) {
    const std::string path = dir_.Write("secret.txt", "x");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    test::PermissionsEnforced enforced;
    if (!enforced.active()) GTEST_SKIP() << "cannot drop the root's permission override";
    ExpectCause(path, FileErrorCause::kAccessDenied);
}

TEST_F(FileErrorTest, ReadErrorAfterOpenIsHardwareIo) {
    // Address 0 of the process's own memory is never mapped: reading it fails
    // with EIO after the open and the lock succeeded.
    ExpectCause("/proc/self/mem", FileErrorCause::kHardwareIo);
}

TEST_F(FileErrorTest, TooManyOpenFiles) {
    const std::string path = dir_.Write("a.txt", "x");
    const pid_t pid = fork();
    if (pid == 0) {
        // Every descriptor below the lowest free one is in use: a limit there
        // leaves none for the open.
        const int lowest = open("/dev/null", O_RDONLY);
        if (lowest < 0) _exit(100);
        close(lowest);
        const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(101);
        QString text;
        _exit(static_cast<int>(LoadTextFile(path, "UTF-8", text).cause));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(FileErrorCause::kTooManyOpenFiles));
}

TEST_F(FileErrorTest, LockedByAnotherProcessIsSharingViolation) {
    const std::string path = dir_.Write("held.txt", "x");
    {
        test::LockHolder holder(path);
        ASSERT_TRUE(holder.locked());
        ExpectCause(path, FileErrorCause::kSharingViolation);
    }
    EXPECT_EQ(Load(path).outcome, TextLoadOutcome::kLoaded);
    EXPECT_EQ(text_, QStringLiteral("x"));
}

TEST(ExclusiveFileTest, LockIsHeldUntilClosed) {
    ScratchDir dir;
    const std::string path = dir.Write("a.txt", "abc");
    {
        ExclusiveFile file;
        ASSERT_EQ(file.Open(path, TextFileAccess{}.lock), FileErrorCause::kNone);
        EXPECT_FALSE(test::LockableElsewhere(path));
        char block[8];
        std::size_t got = 0;
        ASSERT_EQ(file.Read(block, sizeof block, got), FileErrorCause::kNone);
        EXPECT_EQ(std::string(block, got), "abc");
        EXPECT_FALSE(test::LockableElsewhere(path));
    }
    EXPECT_TRUE(test::LockableElsewhere(path));
}

TEST(ExclusiveFileTest, DescriptorIsNotInherited) {
    ScratchDir dir;
    const std::string path = dir.Write("a.txt", "abc");
    ExclusiveFile file;
    ASSERT_EQ(file.Open(path, TextFileAccess{}.lock), FileErrorCause::kNone);
    bool found_cloexec = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) != path) continue;
        const int fd = std::stoi(entry.path().filename().string());
        found_cloexec = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    EXPECT_TRUE(found_cloexec);
}

// A lock refused by the file system rather than by another holder: NFS
// wants a descriptor open for writing (EBADF), or has no lock service.
struct LockRefusal {
    const char* name;
    int error;
    TextLoadOutcome outcome;
    FileErrorCause cause;
};

void PrintTo(const LockRefusal& c, std::ostream* os) { *os << c.name; }

class LockRefusalTest : public testing::TestWithParam<LockRefusal> {};

TEST_P(LockRefusalTest, LoadsWithoutTheLockUnlessAnotherHoldsIt) {
    const LockRefusal& c = GetParam();
    ScratchDir dir;
    const std::string path = dir.Write("home.txt", "on the network");
    int asked = 0;
    TextFileAccess access;
    access.lock = [&](int, int) {
        ++asked;
        errno = c.error;
        return -1;
    };
    QString text = QStringLiteral("kept");
    const TextLoadResult result = LoadTextFile(path, "UTF-8", text, access);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.cause, c.cause);
    EXPECT_EQ(text, c.outcome == TextLoadOutcome::kLoaded ? QStringLiteral("on the network")
                                                          : QStringLiteral("kept"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LockRefusalTest,
    testing::Values(LockRefusal{"Ebadf", EBADF, TextLoadOutcome::kLoaded, FileErrorCause::kNone},
                    LockRefusal{"Enolck", ENOLCK, TextLoadOutcome::kLoaded, FileErrorCause::kNone},
                    LockRefusal{"Eopnotsupp", EOPNOTSUPP, TextLoadOutcome::kLoaded,
                                FileErrorCause::kNone},
                    LockRefusal{"Einval", EINVAL, TextLoadOutcome::kLoaded, FileErrorCause::kNone},
                    LockRefusal{"HeldElsewhere", EWOULDBLOCK, TextLoadOutcome::kFileError,
                                FileErrorCause::kSharingViolation}),
    [](const testing::TestParamInfo<LockRefusal>& info) { return std::string(info.param.name); });

// A log another program keeps appending to: the load ends at the size the
// file had when it was opened, however long the writer goes on.
TEST(GrowingFileTest, EndsAtItsSizeAtOpen) {
    ScratchDir dir;
    const std::size_t at_open = 64 * kTextBlockSize;
    const std::string path = dir.Write("growing.log", std::string(at_open, 'a'));
    std::atomic<bool> loaded{false};
    std::atomic<std::size_t> appended{0};
    std::thread writer;
    std::promise<void> first_append;
    TextFileAccess access;
    // The writer starts once the file is open and has grown before the first
    // read; it stops when the load is over (or after 64 MB).
    access.lock = [&](int fd, int operation) {
        const int locked = flock(fd, operation);
        writer = std::thread([&] {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            const std::string chunk(kTextBlockSize, 'b');
            bool told = false;
            while (!loaded && appended < 64u * 1024 * 1024) {
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())).flush();
                appended += chunk.size();
                if (!told) first_append.set_value();
                told = true;
            }
        });
        first_append.get_future().wait();
        return locked;
    };
    QString text;
    const TextLoadResult result = LoadTextFile(path, "UTF-8", text, access);
    const std::size_t appended_while_loading = appended;
    loaded = true;
    writer.join();
    ASSERT_EQ(result.outcome, TextLoadOutcome::kLoaded);
    EXPECT_GT(appended_while_loading, 0u);
    EXPECT_EQ(text.size(), static_cast<qsizetype>(at_open));
    EXPECT_EQ(text.count(QLatin1Char('b')), 0);
}

// Files in /proc tell size 0 but have text up to their end.
TEST(GrowingFileTest, ProcFileIsReadToItsEnd) {
    QString text;
    ASSERT_EQ(LoadTextFile("/proc/self/status", "UTF-8", text).outcome, TextLoadOutcome::kLoaded);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Name:"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nPid:")));
}

// Virtual files outside /proc tell size 0 too (cgroup and sysfs files, some
// FUSE file systems): they are read to their end as well.
TEST(GrowingFileTest, ASizeZeroFileOutsideProcIsReadToItsEnd) {
    const char* candidates[] = {"/sys/fs/cgroup/cgroup.controllers",
                                "/sys/fs/cgroup/memory/memory.limit_in_bytes",
                                "/sys/fs/cgroup/unified/cgroup.controllers"};
    for (const char* path : candidates) {
        struct stat info {};
        std::ifstream probe(path);
        std::string first;
        if (stat(path, &info) != 0 || info.st_size != 0 || !std::getline(probe, first) ||
            first.empty())
            continue;
        QString text;
        ASSERT_EQ(LoadTextFile(path, "UTF-8", text).outcome, TextLoadOutcome::kLoaded);
        EXPECT_TRUE(text.startsWith(QString::fromStdString(first))) << path;
        return;
    }
    GTEST_SKIP() << "no size-0 virtual file with text on this machine";
}

// The limit of a control group, v2 or v1's memory controller, caps the memory
// a text may take; the tightest one counts.
TEST(GroupMemoryTest, ReadsTheLimitsOfBothCgroupVersions) {
    ScratchDir dir;
    const std::string root = dir.path().string();
    auto put = [&](const std::string& relative, const std::string& value) {
        std::filesystem::create_directories(std::filesystem::path(root + relative).parent_path());
        std::ofstream(root + relative) << value << "\n";
    };
    put("/memory/session/memory.limit_in_bytes", "419430400");  // 400 MB
    put("/memory/session/memory.usage_in_bytes", "104857600");  // 100 MB used
    put("/user/memory.max", "1073741824");
    put("/user/memory.current", "0");
    put("/unlimited/memory.max", "max");
    put("/unlimited/memory.current", "4096");
    struct Case {
        const char* membership;
        std::uint64_t available;
    };
    const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    for (const Case& c : {
             Case{"4:memory:/session\n0::/\n", 300u << 20},      // v1 alone
             Case{"5:cpu,memory:/session\n", 300u << 20},        // controllers together
             Case{"0::/user\n", 1u << 30},                       // v2 alone
             Case{"4:memory:/session\n0::/user\n", 300u << 20},  // the tighter one
             Case{"0::/unlimited\n", none},                      // "max"
             Case{"3:cpuset:/session\n", none},                  // no memory controller
             Case{"", none},
         }) {
        SCOPED_TRACE(c.membership);
        const std::string membership = dir.Write("cgroup", c.membership);
        EXPECT_EQ(GroupAvailableMemory(membership, root), c.available);
    }
}

TEST(OutOfMemoryTest, TextThatCannotFitIsNotReadAndChangesNothing) {
    ScratchDir dir;
    const std::string path = dir.Write("big.txt", Repeat("abcd", 3 * 1024));  // three blocks
    const std::uint64_t bytes = 3 * kTextBlockSize;
    struct Case {
        std::uint64_t free;
        TextLoadOutcome outcome;
    };
    // As UTF-16 the text takes two bytes a byte of the file.
    for (const Case& c :
         {Case{0, TextLoadOutcome::kOutOfMemory}, Case{bytes, TextLoadOutcome::kOutOfMemory},
          Case{4 * bytes, TextLoadOutcome::kLoaded}}) {
        SCOPED_TRACE(c.free);
        TextFileAccess access;
        access.availableMemory = [&] { return c.free; };
        QString text = QStringLiteral("kept");
        EXPECT_EQ(LoadTextFile(path, "UTF-8", text, access).outcome, c.outcome);
        EXPECT_EQ(text.size(),
                  c.outcome == TextLoadOutcome::kLoaded ? qsizetype(bytes) : qsizetype(4));
        EXPECT_TRUE(test::LockableElsewhere(path));
    }
}

// The system's own gauge: a file larger than the machine's memory (sparse,
// so it takes no disk) is refused at once, before any of it is read.
TEST(OutOfMemoryTest, FileLargerThanMemoryIsRefusedAtOnce) {
    const auto physical = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                          static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    ASSERT_LT(AvailableMemory(), 2 * physical);
    ScratchDir dir;
    const std::string path = dir.Write("huge.txt", "");
    if (truncate(path.c_str(), static_cast<off_t>(2 * physical)) != 0) {
        GTEST_SKIP() << "no sparse file of " << 2 * physical << " bytes here";
    }
    QString text = QStringLiteral("kept");
    EXPECT_EQ(LoadTextFile(path, "UTF-8", text).outcome, TextLoadOutcome::kOutOfMemory);
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_TRUE(test::LockableElsewhere(path));
}

TEST(FileErrorMessageTest, PathTakesThePlaceholder) {
    EXPECT_EQ(FileErrorMessage(FileErrorCause::kSharingViolation, u"/home/李/a.txt"),
              u"访问 /home/李/a.txt 时遇到了共享冲突。");
    EXPECT_EQ(FileErrorMessage(FileErrorCause::kBadPath, u"/x"), u"/x 包含错误的路径。");
    // A path that itself contains %1 is not substituted again.
    EXPECT_EQ(FileErrorMessage(FileErrorCause::kNotFound, u"/t/%1.txt"), u"没有找到 /t/%1.txt。");
}

}  // namespace
}  // namespace orvane
