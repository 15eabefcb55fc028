// A read-only view over the Mandarin table built from the word list at build
// time (make_mandarin_table.js writes it, the library embeds it): a map from
// code points to keys (traditional forms share their simplified key), a trie
// of words over keys with their log probabilities, and their readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane::mandarin {

// Key of a character: 0 when the table has no reading for it.
using Key = std::uint16_t;
using NodeIndex = std::uint32_t;
using SyllableId = std::uint16_t;

struct WordEntry {
    float log_probability = 0;
    // One syllable per character; empty when the word reads as its
    // characters do alone (CharacterSyllable of each).
    std::span<const SyllableId> reading;
};

class MandarinTable {
  public:
    // The table linked into the library; never fails once its self-check
    // passed at build time, but an unusable table reads as empty.
    static const MandarinTable& Embedded();

    // False when the bytes are not a table of this version.
    bool Open(std::span<const std::byte> bytes);
    bool IsOpen() const { return node_count_ != 0; }

    Key KeyOf(char32_t code_point) const;
    // The trie node of the one-character word for `key`.
    static NodeIndex NodeOfKey(Key key) { return key; }
    // 0 when `node` has no child for `key`.
    NodeIndex Child(NodeIndex node, Key key) const;
    // The word of `length` characters ending at `node`, if there is one.
    bool WordAt(NodeIndex node, std::size_t length, WordEntry& entry) const;
    // How the character of `key` reads alone.
    SyllableId CharacterSyllable(Key key) const;

    // "zhong4": the toneless part and its tone digit.
    std::string_view Syllable(SyllableId id) const;
    std::size_t SyllableCount() const { return syllable_count_; }
    std::size_t NodeCount() const { return node_count_; }
    std::span<const std::byte> Bytes() const { return bytes_; }

  private:
    struct Node {
        std::uint32_t first_child;
        std::uint16_t key;
        std::uint16_t child_count;
    };

    template <typename T>
    const T* At(std::uint32_t offset) const {
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    std::span<const std::byte> bytes_;
    std::uint32_t syllable_count_ = 0;
    const std::uint32_t* syllable_offsets_ = nullptr;
    const char* syllable_text_ = nullptr;
    std::uint32_t page_count_ = 0;
    const std::uint16_t* page_index_ = nullptr;
    const std::uint16_t* pages_ = nullptr;
    std::uint32_t node_count_ = 0;
    const Node* nodes_ = nullptr;
    const std::uint32_t* node_words_ = nullptr;
    const SyllableId* reading_pool_ = nullptr;
    std::uint32_t reading_pool_size_ = 0;
    float cost_step_ = 0;
};

}  // namespace orvane::mandarin
