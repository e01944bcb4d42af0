#pragma once
// Suffix array of a byte block (SA-IS, linear time) and the longest-match search over it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vputool {

// Returns the start offsets of all suffixes of data in lexicographic order.
std::vector<int32_t> BuildSuffixArray(const uint8_t* data, size_t size);

class SuffixMatcher {
public:
    SuffixMatcher(const uint8_t* data, size_t size);

    // Longest prefix of needle that occurs in the data: its length, one occurrence in *pos
    // and that occurrence's rank in *rank (an index into the suffix array).
    size_t Longest(const uint8_t* needle, size_t needleSize, size_t* pos, size_t* rank) const;

    // Among the occurrences of needle's first length bytes around rank (up to scan either
    // side), the one closest to near.
    size_t Closest(const uint8_t* needle, size_t length, size_t rank, size_t near, size_t scan) const;

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    size_t SuffixAt(size_t rank) const { return (size_t)sa_[rank]; }

private:
    const uint8_t* data_;
    size_t size_;
    std::vector<int32_t> sa_;
    // first_[k]: the first rank whose suffix starts with the two bytes k (high byte first;
    // a one-byte suffix counts as followed by 0), so a search starts inside that range.
    std::vector<int32_t> first_;
};

// Number of equal bytes at the start of a and b, at most limit.
size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit);

}  // namespace vputool
