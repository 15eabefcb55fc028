#include "speech/mandarin/mandarin_table.h"

#include <algorithm>
#include <cstring>

// Bounds of the table the assembler copies into .rodata (mandarin_table_data.cpp).
extern "C" const unsigned char orvane_mandarin_table_begin[];
extern "C" const unsigned char orvane_mandarin_table_end[];

namespace orvane::mandarin {
namespace {

constexpr std::uint32_t kMagic = 0x4e414d4f;  // "OMAN"
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kNoWord = 0xffffffff;
constexpr std::size_t kHeaderFields = 16;

enum Field : std::size_t {
    kFieldMagic,
    kFieldVersion,
    kFieldSyllableCount,
    kFieldSyllableOffsets,
    kFieldSyllableText,
    kFieldPageCount,
    kFieldPageIndex,
    kFieldPages,
    kFieldNodeCount,
    kFieldNodes,
    kFieldNodeWords,
    kFieldWordCount,
    kFieldWordCosts,
    kFieldWordReadings,
    kFieldReadingPool,
    kFieldReadingPoolSize,
};

bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t bytes) {
    return offset % 4 == 0 && offset <= size && bytes <= size - offset;
}

}  // namespace

const MandarinTable& MandarinTable::Embedded() {
    static const MandarinTable table = [] {
        MandarinTable opened;
        const auto* begin = reinterpret_cast<const std::byte*>(orvane_mandarin_table_begin);
        const auto* end = reinterpret_cast<const std::byte*>(orvane_mandarin_table_end);
        opened.Open({begin, static_cast<std::size_t>(end - begin)});
        return opened;
    }();
    return table;
}

bool MandarinTable::Open(std::span<const std::byte> bytes) {
    *this = MandarinTable{};
    if (bytes.size() < kHeaderFields * 4 ||
        reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(std::uint32_t) != 0) {
        return false;
    }
    std::uint32_t header[kHeaderFields];
    std::memcpy(header, bytes.data(), sizeof header);
    if (header[kFieldMagic] != kMagic || header[kFieldVersion] != kVersion) return false;
    const std::size_t size = bytes.size();
    const std::uint64_t syllables = header[kFieldSyllableCount];
    const std::uint64_t nodes = header[kFieldNodeCount];
    const std::uint64_t words = header[kFieldWordCount];
    const std::uint64_t pool = header[kFieldReadingPoolSize];
    if (!Fits(size, header[kFieldSyllableOffsets], (syllables + 1) * 4) ||
        !Fits(size, header[kFieldPageIndex], std::uint64_t{header[kFieldPageCount]} * 2) ||
        !Fits(size, header[kFieldNodes], nodes * sizeof(Node)) ||
        !Fits(size, header[kFieldNodeWords], nodes * 4) ||
        !Fits(size, header[kFieldWordCosts], words * 4) ||
        !Fits(size, header[kFieldWordReadings], words * 4) ||
        !Fits(size, header[kFieldReadingPool], pool * 2) || nodes == 0) {
        return false;
    }
    bytes_ = bytes;
    syllable_count_ = header[kFieldSyllableCount];
    syllable_offsets_ = At<std::uint32_t>(header[kFieldSyllableOffsets]);
    syllable_text_ = At<char>(header[kFieldSyllableText]);
    page_count_ = header[kFieldPageCount];
    page_index_ = At<std::uint16_t>(header[kFieldPageIndex]);
    pages_ = At<std::uint16_t>(header[kFieldPages]);
    nodes_ = At<Node>(header[kFieldNodes]);
    node_words_ = At<std::uint32_t>(header[kFieldNodeWords]);
    word_count_ = header[kFieldWordCount];
    word_costs_ = At<float>(header[kFieldWordCosts]);
    word_readings_ = At<std::uint32_t>(header[kFieldWordReadings]);
    reading_pool_ = At<SyllableId>(header[kFieldReadingPool]);
    reading_pool_size_ = header[kFieldReadingPoolSize];

    // The variable-sized parts: syllable text, pages and the trie's links.
    std::uint32_t page_limit = 0;
    for (std::uint32_t page = 0; page < page_count_; ++page) {
        page_limit = std::max<std::uint32_t>(page_limit, page_index_[page]);
    }
    const bool valid =
        Fits(size, header[kFieldPages], (std::uint64_t{page_limit} + 1) * 512) &&
        header[kFieldSyllableText] <= size &&
        syllable_offsets_[syllable_count_] <= size - header[kFieldSyllableText] &&
        std::all_of(nodes_, nodes_ + nodes,
                    [nodes](const Node& node) {
                        return std::uint64_t{node.first_child} + node.child_count <= nodes;
                    }) &&
        std::all_of(node_words_, node_words_ + nodes,
                    [words](std::uint32_t word) { return word == kNoWord || word < words; }) &&
        std::is_sorted(syllable_offsets_, syllable_offsets_ + syllables + 1) &&
        std::is_sorted(word_readings_, word_readings_ + words) &&
        (words == 0 || word_readings_[words - 1] <= pool) &&
        std::all_of(reading_pool_, reading_pool_ + pool,
                    [syllables](SyllableId id) { return id < syllables; });
    if (!valid) {
        *this = MandarinTable{};
        return false;
    }
    node_count_ = header[kFieldNodeCount];
    return true;
}

Key MandarinTable::KeyOf(char32_t code_point) const {
    const std::uint32_t page = code_point >> 8;
    if (page >= page_count_) return 0;
    const std::uint16_t slot = page_index_[page];
    return slot == 0 ? 0 : pages_[std::size_t{slot} * 256 + (code_point & 0xff)];
}

NodeIndex MandarinTable::Child(NodeIndex node, Key key) const {
    if (node >= node_count_) return 0;
    const Node* first = nodes_ + nodes_[node].first_child;
    const Node* last = first + nodes_[node].child_count;
    const Node* found =
        std::lower_bound(first, last, key, [](const Node& n, Key k) { return n.key < k; });
    return found != last && found->key == key ? static_cast<NodeIndex>(found - nodes_) : 0;
}

bool MandarinTable::WordAt(NodeIndex node, WordEntry& entry) const {
    if (node == 0 || node >= node_count_) return false;
    const std::uint32_t word = node_words_[node];
    if (word == kNoWord) return false;
    // The reading has one syllable per level of the trie: its depth.
    const std::uint32_t offset = word_readings_[word];
    const std::uint32_t next =
        word + 1 < word_count_ ? word_readings_[word + 1] : reading_pool_size_;
    entry.log_probability = word_costs_[word];
    entry.reading = {reading_pool_ + offset, std::min(next, reading_pool_size_) - offset};
    return true;
}

std::string_view MandarinTable::Syllable(SyllableId id) const {
    if (id >= syllable_count_) return {};
    return {syllable_text_ + syllable_offsets_[id],
            syllable_offsets_[id + 1] - syllable_offsets_[id]};
}

}  // namespace orvane::mandarin
