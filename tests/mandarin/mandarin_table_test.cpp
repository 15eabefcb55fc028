/*
 * Tests MandarinTable, the lookup store behind the reader, and the UTF-8 helpers. A lookup maps a
 * character to a Key with KeyOf, a Key to a start node with NodeOfKey, steps one more character
 * with Child, and reads the word ending there with WordAt given its length in characters. Syllable
 * turns the stored syllable ids back into text. Opening bad bytes leaves the table closed, and
 * lookups on it give 0.
 */
#include "speech/mandarin/mandarin_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "speech/mandarin/utf8.h"

namespace orvane::mandarin {
namespace {

TEST(MandarinTableTest, TheEmbeddedTableOpensAndFindsWords) {
    const MandarinTable& table = MandarinTable::Embedded();
    ASSERT_TRUE(table.IsOpen());
    const Key zhong = table.KeyOf(U'重');
    const Key qing = table.KeyOf(U'庆');
    // KeyOf gives 0 for a character the table lacks, so nonzero confirms both are present.
    ASSERT_NE(zhong, 0);
    ASSERT_NE(qing, 0);
    const NodeIndex word = table.Child(MandarinTable::NodeOfKey(zhong), qing);
    WordEntry entry;
    ASSERT_TRUE(table.WordAt(word, 2, entry));
    ASSERT_EQ(entry.reading.size(), 2u);
    EXPECT_EQ(table.Syllable(entry.reading[0]), "chong2");
    EXPECT_EQ(table.Syllable(entry.reading[1]), "qing4");
    EXPECT_LT(entry.log_probability, 0.0f);
    // The character's own reading differs from its reading inside 重庆.
    EXPECT_EQ(table.Syllable(table.CharacterSyllable(zhong)), "zhong4");
}

TEST(MandarinTableTest, AWordReadAsItsCharactersStoresNoReading) {
    const MandarinTable& table = MandarinTable::Embedded();
    const Key zhong = table.KeyOf(U'中');
    const Key guo = table.KeyOf(U'国');
    WordEntry word;
    ASSERT_TRUE(table.WordAt(table.Child(MandarinTable::NodeOfKey(zhong), guo), 2, word));
    // An empty reading means the word takes its characters' own syllables, checked below.
    EXPECT_TRUE(word.reading.empty());
    EXPECT_EQ(table.Syllable(table.CharacterSyllable(zhong)), "zhong1");
    EXPECT_EQ(table.Syllable(table.CharacterSyllable(guo)), "guo2");
    // More common words cost less.
    WordEntry rare;
    ASSERT_TRUE(table.WordAt(MandarinTable::NodeOfKey(table.KeyOf(U'彧')), 1, rare));
    // A higher log probability means a lower cost, so the common word must beat the rare
    // character.
    EXPECT_GT(word.log_probability, rare.log_probability);
}

TEST(MandarinTableTest, TraditionalFormsShareTheSimplifiedKey) {
    const MandarinTable& table = MandarinTable::Embedded();
    EXPECT_EQ(table.KeyOf(U'慶'), table.KeyOf(U'庆'));
    EXPECT_EQ(table.KeyOf(U'樂'), table.KeyOf(U'乐'));
    EXPECT_EQ(table.KeyOf(U'A'), 0);
    EXPECT_EQ(table.KeyOf(0x10FFFF), 0);
}

TEST(MandarinTableTest, RefusesBytesThatAreNoTable) {
    MandarinTable table;
    // alignas(4) gives the alignment Open appears to need, so the refusal comes from the contents.
    alignas(4) std::byte zeros[256] = {};
    EXPECT_FALSE(table.Open(zeros));
    EXPECT_FALSE(table.IsOpen());
    EXPECT_EQ(table.Child(0, 1), 0u);

    // A copy opens; cut short, or of another version, it does not.
    const std::span<const std::byte> bytes = MandarinTable::Embedded().Bytes();
    // Rounding the count up by 3 fits a trailing partial word; the uint32_t vector supplies 4-byte
    // alignment.
    std::vector<std::uint32_t> copy((bytes.size() + 3) / 4);
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    const auto* data = reinterpret_cast<const std::byte*>(copy.data());
    EXPECT_TRUE(table.Open({data, bytes.size()}));
    EXPECT_FALSE(table.Open({data, bytes.size() / 2}));
    EXPECT_FALSE(table.Open({data, 4096}));
    copy[1] += 1;  // the version
    EXPECT_FALSE(table.Open({data, bytes.size()}));
}

TEST(Utf8Test, BadBytesBecomeReplacementCharacters) {
    EXPECT_EQ(DecodeUtf8("a\xFF"
                         "b"),
              U"a\uFFFDb");
    // Each byte of an invalid sequence becomes its own U+FFFD, so two, three and two bytes give
    // that many.
    EXPECT_EQ(DecodeUtf8("\xC0\x80"), U"\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(DecodeUtf8("\xE4\xB8"), U"\uFFFD\uFFFD");            // cut short
    EXPECT_EQ(DecodeUtf8("中\xF0\x9F\x98\x80"), U"中\U0001F600");
    EXPECT_TRUE(IsValidUtf8("中文"));
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_EQ(EncodeUtf8(U"中\U0001F600a"),
              "中\xF0\x9F\x98\x80"
              "a");
}

}  // namespace
}  // namespace orvane::mandarin
