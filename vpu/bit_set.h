#pragma once
// Fixed-length bit vector in 32-bit words: the part, package, component and file
// selections. Bit i is bit (i mod 32) of word i / 32.
#include <cstdint>
#include <string>
#include <vector>

namespace vpu {

class BitSet {
public:
    explicit BitSet(uint32_t count = 0, bool allSet = false);

    uint32_t Count() const { return count_; }
    uint32_t WordCount() const { return (uint32_t)words_.size(); }
    const uint32_t* Words() const { return words_.empty() ? nullptr : &words_[0]; }

    void ClearAll();
    // Fills whole words, so bits past the count are set too (they are never counted).
    void SetAll();
    // Bits past the count are ignored (Test gives false).
    void Set(uint32_t bit);
    void Clear(uint32_t bit);
    bool Test(uint32_t bit) const;
    // Number of set bits among the first Count() bits.
    uint32_t CountSet() const;
    bool Empty() const { return CountSet() == 0; }

    // this := this | other, this := this & ~other (over the words both hold).
    void Union(const BitSet& other);
    void Subtract(const BitSet& other);

    // Each word as "%02X%02X%02X%02X" of its bytes in memory (little-endian) order.
    std::string ToText() const;
    // The reverse: one word per eight hex digits, at most WordCount() words; words
    // not given become 0. False (set unchanged) on a non-hex digit.
    bool FromText(const std::string& text);

private:
    uint32_t count_;
    std::vector<uint32_t> words_;
};

}  // namespace vpu
