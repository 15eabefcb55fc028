/*
 * Opens and queries a binary Mandarin table in place, without copying it. Open checks the header,
 * then every offset and count against the buffer, and only then sets node_count_, so IsOpen is
 * true only for a table that passed all checks. Later lookups take a code point to a key with
 * KeyOf, walk the word trie with Child from NodeOfKey(key), and fetch a word's cost and reading
 * with WordAt. Syllable then turns each SyllableId into its text. Every pointer member points into
 * the bytes given to Open, so those bytes must outlive the table.
 */
#include "speech/mandarin/mandarin_table.h"

#include <algorithm>
#include <cstring>

// Bounds of the table the assembler copies into .rodata (mandarin_table_data.cpp).
extern "C" const unsigned char orvane_mandarin_table_begin[];
extern "C" const unsigned char orvane_mandarin_table_end[];

namespace orvane::mandarin {
namespace {

constexpr std::uint32_t kMagic = 0x4e414d4f;  // "OMAN"
// Open rejects any other version, since the layout below is read field by field with no
// conversion.
constexpr std::uint32_t kVersion = 2;
// The word slot of a trie node that ends no word.
constexpr std::uint32_t kNoWord = 0xffffffff;
// A word slot packs a reading-pool index in its low 22 bits and a cost in its upper 10 bits.
constexpr std::uint32_t kReadingBits = 22;
constexpr std::uint32_t kReadingMask = (1u << kReadingBits) - 1;
// The all-ones reading index marks a word that reads as its characters do alone.
constexpr std::uint32_t kDefaultReading = kReadingMask;
constexpr std::size_t kHeaderFields = 16;

// Indices into the header array, in the order the fields are stored.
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
    kFieldReadingPool,
    kFieldReadingPoolSize,
    kFieldCostStep,
};

// Subtracts instead of adding, so a huge offset or length cannot wrap around and pass. Offsets
// must also be 4-aligned, because the parts are read in place through typed pointers.
bool Fits(std::size_t size, std::uint64_t offset, std::uint64_t bytes) {
    return offset % 4 == 0 && offset <= size && bytes <= size - offset;
}

}  // namespace

// Built once on first call. If Open fails, the static table stays empty and reads as not open.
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

// Resets first, so every early `return false` leaves an empty table. The buffer must be aligned
// for uint32_t, because the header and parts are read through typed pointers.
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
    const std::uint64_t pool = header[kFieldReadingPoolSize];
    float cost_step = 0;
    std::memcpy(&cost_step, &header[kFieldCostStep], sizeof cost_step);
    // The counts are widened to 64 bits before they are multiplied, so a large 32-bit count cannot
    // overflow the size check. The trie needs at least its root node, and the cost step must lie
    // strictly between 0 and 1.
    if (!Fits(size, header[kFieldSyllableOffsets], (syllables + 1) * 4) ||
        !Fits(size, header[kFieldPageIndex], std::uint64_t{header[kFieldPageCount]} * 2) ||
        !Fits(size, header[kFieldNodes], nodes * sizeof(Node)) ||
        !Fits(size, header[kFieldNodeWords], nodes * 4) ||
        !Fits(size, header[kFieldReadingPool], pool * 2) || nodes == 0 ||
        !(cost_step > 0 && cost_step < 1)) {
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
    reading_pool_ = At<SyllableId>(header[kFieldReadingPool]);
    reading_pool_size_ = header[kFieldReadingPoolSize];
    cost_step_ = cost_step;

    // The variable-sized parts: syllable text, pages, the trie's links, and
    // a reading for every character alone. Word readings are checked against
    // the pool's size where they are read.
    std::uint32_t page_limit = 0;
    // The highest page slot used sets how many 256-entry pages, 512 bytes each, must fit.
    for (std::uint32_t page = 0; page < page_count_; ++page) {
        page_limit = std::max<std::uint32_t>(page_limit, page_index_[page]);
    }
    // The root's children are nodes 1 to key_count, so a key doubles as the node of its
    // one-character word.
    const std::uint32_t key_count = nodes_[0].child_count;
    const bool valid =
        Fits(size, header[kFieldPages], (std::uint64_t{page_limit} + 1) * 512) &&
        header[kFieldSyllableText] <= size &&
        std::is_sorted(syllable_offsets_, syllable_offsets_ + syllables + 1) &&
        syllable_offsets_[syllable_count_] <= size - header[kFieldSyllableText] &&
        nodes_[0].first_child == 1 && key_count < nodes &&
        std::all_of(nodes_, nodes_ + nodes,
                    [nodes](const Node& node) {
                        // Each node's children must lie inside the node array, so Child never
                        // reads past it.
                        return std::uint64_t{node.first_child} + node.child_count <= nodes;
                    }) &&
        std::all_of(node_words_ + 1, node_words_ + 1 + key_count,
                    [pool](std::uint32_t word) {
                        // Each one-character word must exist and point into the pool;
                        // CharacterSyllable relies on this.
                        return word != kNoWord && (word & kReadingMask) < pool;
                    }) &&
        std::all_of(reading_pool_, reading_pool_ + pool,
                    [syllables](SyllableId id) { return id < syllables; });
    // A failed check leaves the pointers set above, so they are cleared again here.
    if (!valid) {
        *this = MandarinTable{};
        return false;
    }
    // Set last, because IsOpen and the bounds checks in Child and WordAt all test node_count_.
    node_count_ = header[kFieldNodeCount];
    return true;
}

// The upper bits pick a page and the low byte picks a slot in it. For U+4E2D that is page 0x4E,
// slot 0x2D. A page index of 0 means the page has no characters.
Key MandarinTable::KeyOf(char32_t code_point) const {
    const std::uint32_t page = code_point >> 8;
    if (page >= page_count_) return 0;
    const std::uint16_t slot = page_index_[page];
    return slot == 0 ? 0 : pages_[std::size_t{slot} * 256 + (code_point & 0xff)];
}

// A node's children are sorted by key, so a binary search finds the child. Returns 0 when there is
// no such child or the node is out of range.
NodeIndex MandarinTable::Child(NodeIndex node, Key key) const {
    if (node >= node_count_) return 0;
    const Node* first = nodes_ + nodes_[node].first_child;
    const Node* last = first + nodes_[node].child_count;
    const Node* found =
        std::lower_bound(first, last, key, [](const Node& n, Key k) { return n.key < k; });
    return found != last && found->key == key ? static_cast<NodeIndex>(found - nodes_) : 0;
}

bool MandarinTable::WordAt(NodeIndex node, std::size_t length, WordEntry& entry) const {
    if (node == 0 || node >= node_count_ || length == 0) return false;
    const std::uint32_t word = node_words_[node];
    if (word == kNoWord) return false;
    const std::uint32_t reading = word & kReadingMask;
    entry.log_probability = -static_cast<float>(word >> kReadingBits) * cost_step_;
    if (reading == kDefaultReading && length > 1) {
        entry.reading = {};
        return true;
    }
    if (reading >= reading_pool_size_ || reading_pool_size_ - reading < length) return false;
    entry.reading = {reading_pool_ + reading, length};
    return true;
}

// Keys outside 1 to key_count give syllable 0.
SyllableId MandarinTable::CharacterSyllable(Key key) const {
    // Open checked that every character has a reading of its own.
    if (key == 0 || key > nodes_[0].child_count) return 0;
    return reading_pool_[node_words_[key] & kReadingMask];
}

// Open checked that the offsets are sorted and inside the buffer, so the length here cannot be
// negative.
std::string_view MandarinTable::Syllable(SyllableId id) const {
    if (id >= syllable_count_) return {};
    return {syllable_text_ + syllable_offsets_[id],
            syllable_offsets_[id + 1] - syllable_offsets_[id]};
}

}  // namespace orvane::mandarin
