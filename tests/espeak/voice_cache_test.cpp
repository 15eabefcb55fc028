// The voice listing kept on disk: a later start takes it without asking a
// helper, as long as nothing the listing depends on has changed, and never
// takes a damaged or foreign file.
#include "speech/espeak/voice_cache.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "speech/espeak/voice_catalog.h"
#include "tests/espeak/engine_support.h"

namespace orvane::espeak::testing {
namespace {

namespace fs = std::filesystem;

// The three voices written to listing.tsv in SetUp. Every catalogue in these tests is expected to
// hold exactly these three, in this order.
constexpr char kListing[] =
    "English (America)\tgmw/en-US\ten-us\t1\t0\n"
    "Chinese (Mandarin)\tsit/cmn\tcmn\t2\t0\n"
    "Klingonese (Test)\tart/xx-test\txx-test\t1\t0\n";

// Creates any missing parent folders and truncates, so a write replaces the whole file. It serves
// both to set up files and to damage the cache.
void WriteFile(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Reads the file as raw bytes; a missing file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Adds the owner's read, write and run bits without removing any others, so the copied helper and
// the mbrola file can be run.
void MakeExecutable(const std::string& path) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Moves a file's last change on, as an upgrade that rewrites it would.
void Touch(const std::string& path) {
    // Adds ten seconds to the file's own time rather than setting it to now, so the time differs
    // from the recorded one even when the test runs within the same second.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
}

// Token ids in catalogue order, used to compare two catalogues entry by entry.
std::vector<std::u16string> TokenIds(const VoiceCatalog& catalog) {
    std::vector<std::u16string> ids;
    for (const VoiceEntry& entry : catalog) ids.push_back(entry.tokenId);
    return ids;
}

// A stand-in helper (a copy this test may change) that lists kListing and
// notes every listing asked of it, eSpeak NG data of this test's own, a PATH
// folder of its own and a cache folder of its own.
class VoiceCacheTest : public ::testing::Test {
  protected:
    // Every path points into dir_, so the helper, the data, the PATH folder and the cache all
    // belong to this test.
    void SetUp() override {
        fs::copy_file(ORVANE_LISTING_HELPER, helper_);
        MakeExecutable(helper_);
        WriteFile(dir_.File("listing.tsv"), kListing);
        WriteFile(data_ + "/phondata", "phonemes");
        WriteFile(data_ + "/en_dict", "words");
        WriteFile(data_ + "/lang/gmw/en-US", "name English");
        WriteFile(data_ + "/voices/!v/m1", "pitch 82 118");
        fs::create_directories(bin_);
        environment_.Set("ORVANE_HELPER", helper_);
        environment_.Set("ORVANE_TEST_VOICE_LISTING", dir_.File("listing.tsv"));
        environment_.Set("ORVANE_TEST_LISTING_LOG", log_);
        // Points at the parent of espeak-ng-data; VoiceCacheKey shows that EspeakDataDirectory
        // accepts either that or the data folder itself.
        environment_.Set("ESPEAK_DATA_PATH", dir_.Path());
        // This places the cache file at cache/orvane/voices, the path CachePath returns.
        environment_.Set("XDG_CACHE_HOME", dir_.File("cache"));
        const char* path = std::getenv("PATH");
        // bin_ comes first so a file placed there, as in the mbrola case, is found before any
        // system one. /usr/bin:/bin is used when PATH is unset.
        environment_.Set("PATH", bin_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
        ResetVoiceCatalog();
    }
    void TearDown() override { ResetVoiceCatalog(); }

    // The catalogue as the next start of the program finds it.
    std::shared_ptr<const VoiceCatalog> NextStart() {
        // Resetting first makes GetVoiceCatalog load again from the cache or a helper, as a new
        // process would.
        ResetVoiceCatalog();
        std::shared_ptr<const VoiceCatalog> catalog;
        const HRESULT status = GetVoiceCatalog(&catalog);
        EXPECT_EQ(status, S_OK) << StatusMessage(status);
        // An empty catalogue on failure lets callers dereference the result without crashing.
        return catalog ? catalog : std::make_shared<VoiceCatalog>();
    }

    // How many listings a helper was asked for so far.
    int ListingsAsked() const {
        std::ifstream log(log_);
        int count = 0;
        // Counts lines that are exactly "ListVoices"; a log that does not exist yet counts 0.
        for (std::string line; std::getline(log, line);) count += line == "ListVoices";
        return count;
    }

    std::string CachePath() const { return dir_.File("cache/orvane/voices"); }

    TempDir dir_;
    // These members are declared after dir_ and so are initialised after it, which File needs.
    const std::string helper_ = dir_.File("stand-in-helper");
    const std::string data_ = dir_.File("espeak-ng-data");
    const std::string bin_ = dir_.File("bin");
    const std::string log_ = dir_.File("listings.log");
    ScopedEnvironment environment_;
};

// The first start lists once and writes the cache. The second start reads the cache with no new
// listing, and every field matches the listed catalogue.
TEST_F(VoiceCacheTest, TheNextStartTakesTheListingFromTheCache) {
    const auto listed = NextStart();
    ASSERT_EQ(ListingsAsked(), 1);
    ASSERT_TRUE(fs::is_regular_file(CachePath()));
    // Written whole under its own name: no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(CachePath()).parent_path()),
                            fs::directory_iterator()),
              1);

    const auto cached = NextStart();
    EXPECT_EQ(ListingsAsked(), 1) << "no helper was asked to list";
    ASSERT_EQ(cached->size(), 3u);
    EXPECT_EQ(TokenIds(*cached), TokenIds(*listed));
    for (std::size_t i = 0; i < cached->size(); ++i) {
        EXPECT_EQ((*cached)[i].info.identifier, (*listed)[i].info.identifier);
        EXPECT_EQ((*cached)[i].info.language, (*listed)[i].info.language);
        EXPECT_EQ((*cached)[i].info.gender, (*listed)[i].info.gender);
        EXPECT_EQ((*cached)[i].ownName, (*listed)[i].ownName);
        EXPECT_EQ((*cached)[i].chineseName, (*listed)[i].chineseName);
        EXPECT_EQ((*cached)[i].englishName, (*listed)[i].englishName);
    }
}

TEST_F(VoiceCacheTest, AChangeToWhatTheListingDependsOnListsAgain) {
    const struct {
        const char* change;
        std::function<void()> apply;
    } cases[] = {
        {"a data file rewritten", [&] { Touch(data_ + "/phondata"); }},
        {"a dictionary grown", [&] { WriteFile(data_ + "/en_dict", "more words"); }},
        {"a voice file added", [&] { WriteFile(data_ + "/voices/!v/m2", "pitch 90 130"); }},
        {"a language file removed", [&] { fs::remove(data_ + "/lang/gmw/en-US"); }},
        {"the helper replaced", [&] { Touch(helper_); }},
        {"mbrola on PATH",
         [&] {
             WriteFile(bin_ + "/mbrola", "#!/bin/sh\n");
             MakeExecutable(bin_ + "/mbrola");
         }},
        {"another data folder",
         [&] {
             fs::rename(data_, dir_.File("elsewhere"));
             environment_.Set("ESPEAK_DATA_PATH", dir_.File("elsewhere"));
         }},
    };
    // listings holds the expected total so far. For each case: a start with nothing changed must
    // use the cache, the change must cause exactly one more listing, and the start after that must
    // use the rewritten cache.
    int listings = 0;
    NextStart();
    ASSERT_EQ(ListingsAsked(), ++listings);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.change);
        NextStart();
        ASSERT_EQ(ListingsAsked(), listings) << "unchanged: taken from the cache";
        test.apply();
        // The helper still prints the same listing.tsv, so a new listing still gives three voices.
        EXPECT_EQ(NextStart()->size(), 3u);
        EXPECT_EQ(ListingsAsked(), ++listings) << "changed: listed again";
        NextStart();
        EXPECT_EQ(ListingsAsked(), listings) << "the new listing is cached";
    }
}

TEST_F(VoiceCacheTest, ADamagedOrForeignCacheIsIgnored) {
    const struct {
        const char* damage;
        std::function<void(const std::string&)> apply;
    } cases[] = {
        {"empty", [](const std::string& path) { WriteFile(path, ""); }},
        {"cut in half",
         [](const std::string& path) {
             const std::string bytes = ReadFile(path);
             WriteFile(path, bytes.substr(0, bytes.size() / 2));
         }},
        {"last byte missing",
         [](const std::string& path) {
             const std::string bytes = ReadFile(path);
             WriteFile(path, bytes.substr(0, bytes.size() - 1));
         }},
        {"a byte changed",
         [](const std::string& path) {
             std::string bytes = ReadFile(path);
             // XOR with 0x20 flips one bit of the middle byte.
             bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
             WriteFile(path, bytes);
         }},
        {"bytes added", [](const std::string& path) { WriteFile(path, ReadFile(path) + "x"); }},
        {"another program's file",
         [](const std::string& path) { WriteFile(path, "[voices]\nen-us=English\n"); }},
        {"a whole listing under another key",
         [](const std::string& path) {
             // ASSERT can be used here because the lambda returns void. The file is well formed
             // but written under a different key than the one this setup computes.
             ASSERT_TRUE(
                 WriteVoiceCache(path, "another machine", {{"Wrong", "wrong/voice", "xx", 1, 0}}));
         }},
        {"a folder in its place",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directories(path);
         }},
    };
    // For each case the cache is damaged, and the next start must list again and give the same
    // token ids as a listing.
    const auto listed = NextStart();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.damage);
        int listings = ListingsAsked();
        NextStart();
        ASSERT_EQ(ListingsAsked(), listings) << "the sound file is taken";
        test.apply(CachePath());
        EXPECT_EQ(TokenIds(*NextStart()), TokenIds(*listed));
        EXPECT_EQ(ListingsAsked(), ++listings) << "listed again";
        // remove_all also clears the folder case. One more start then writes a sound cache for the
        // next case to damage.
        fs::remove_all(CachePath());
        NextStart();  // a sound file again for the next case
    }
}

// Every shortened copy and every one-byte change of a sound file is refused.
TEST(VoiceCacheFile, OnlyTheWholeFileUnderItsOwnKeyReadsBack) {
    TempDir dir;
    const std::string path = dir.File("orvane/voices");
    const std::vector<VoiceInfo> voices = {{"English", "gmw/en-US", "en-us", 1, 0},
                                           {"粤语", "sit/yue", "yue", 2, 0}};
    ASSERT_TRUE(WriteVoiceCache(path, "key", voices));
    std::vector<VoiceInfo> read;
    ASSERT_TRUE(ReadVoiceCache(path, "key", &read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].name, "粤语");
    EXPECT_EQ(read[1].identifier, "sit/yue");
    // A key that differs in one character is refused, and read is left empty.
    EXPECT_FALSE(ReadVoiceCache(path, "kex", &read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(ReadVoiceCache(dir.File("missing"), "key", &read));

    const std::string whole = ReadFile(path);
    const std::string copy = dir.File("copy");
    // Every prefix, from 0 bytes up to all but the last byte, is refused.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        WriteFile(copy, whole.substr(0, length));
        EXPECT_FALSE(ReadVoiceCache(copy, "key", &read)) << "cut to " << length;
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        // Flipping the lowest bit of any single byte is refused at every offset.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        WriteFile(copy, changed);
        EXPECT_FALSE(ReadVoiceCache(copy, "key", &read)) << "byte " << at;
    }
}

TEST(VoiceCacheKey, CoversTheDataTheLibraryReads) {
    TempDir dir;
    WriteFile(dir.File("espeak-ng-data/phontab"), "table");
    ScopedEnvironment environment;
    environment.Set("ESPEAK_DATA_PATH", dir.Path());
    // The parent folder and espeak-ng-data itself resolve to the same data directory.
    EXPECT_EQ(EspeakDataDirectory(), dir.File("espeak-ng-data"));
    environment.Set("ESPEAK_DATA_PATH", dir.File("espeak-ng-data"));
    EXPECT_EQ(EspeakDataDirectory(), dir.File("espeak-ng-data"));

    VoiceCacheSources sources;
    sources.helperPath = dir.File("espeak-ng-data/phontab");
    sources.dataDirectory = dir.File("espeak-ng-data");
    std::string key;
    ASSERT_TRUE(MakeVoiceCacheKey(sources, &key));
    // The key names the files read from the data directory, such as /phontab.
    EXPECT_NE(key.find("/phontab"), std::string::npos);
    sources.helperPath = dir.File("no-helper");
    // Without a helper file, no key is made, so MakeVoiceCacheKey returns false.
    EXPECT_FALSE(MakeVoiceCacheKey(sources, &key)) << "no helper, no key";
}

}  // namespace
}  // namespace orvane::espeak::testing
