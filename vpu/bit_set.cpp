// Fixed-length bit vector of 32-bit words.
#include "vpu/bit_set.h"
#include "vpu/hex.h"

#include <cstdio>

namespace vpu {

namespace {

uint32_t PopCount(uint32_t w)
{
    uint32_t n = 0;
    for (; w; w &= w - 1) n++;
    return n;
}

}  // namespace

BitSet::BitSet(uint32_t count, bool allSet) : count_(count), words_((count + 31) / 32, 0)
{
    if (allSet) SetAll();
}

void BitSet::ClearAll()
{
    for (size_t i = 0; i < words_.size(); i++) words_[i] = 0;
}

void BitSet::SetAll()
{
    for (size_t i = 0; i < words_.size(); i++) words_[i] = 0xFFFFFFFFu;
}

void BitSet::Set(uint32_t bit)
{
    if (bit < count_) words_[bit / 32] |= 1u << (bit % 32);
}

void BitSet::Clear(uint32_t bit)
{
    if (bit < count_) words_[bit / 32] &= ~(1u << (bit % 32));
}

bool BitSet::Test(uint32_t bit) const
{
    return bit < count_ && (words_[bit / 32] >> (bit % 32) & 1u) != 0;
}

uint32_t BitSet::CountSet() const
{
    uint32_t n = 0;
    uint32_t full = count_ / 32;
    for (uint32_t i = 0; i < full; i++) n += PopCount(words_[i]);
    if (count_ % 32) n += PopCount(words_[full] & ((1u << (count_ % 32)) - 1));
    return n;
}

void BitSet::Union(const BitSet& other)
{
    for (size_t i = 0; i < words_.size() && i < other.words_.size(); i++) words_[i] |= other.words_[i];
}

void BitSet::Subtract(const BitSet& other)
{
    for (size_t i = 0; i < words_.size() && i < other.words_.size(); i++) words_[i] &= ~other.words_[i];
}

std::string BitSet::ToText() const
{
    std::string out;
    char buf[9];
    for (size_t i = 0; i < words_.size(); i++) {
        uint32_t w = words_[i];
        snprintf(buf, sizeof buf, "%02X%02X%02X%02X", (unsigned)(w & 0xFF), (unsigned)(w >> 8 & 0xFF),
                 (unsigned)(w >> 16 & 0xFF), (unsigned)(w >> 24));
        out += buf;
    }
    return out;
}

bool BitSet::FromText(const std::string& text)
{
    std::vector<uint32_t> words(words_.size(), 0);
    size_t n = text.size() / 8;
    if (n > words.size()) n = words.size();
    for (size_t i = 0; i < n; i++) {
        uint32_t w = 0;
        for (int b = 0; b < 4; b++) {
            int hi = HexDigitValue((unsigned char)text[i * 8 + b * 2]);
            int lo = HexDigitValue((unsigned char)text[i * 8 + b * 2 + 1]);
            if (hi < 0 || lo < 0) return false;
            w |= (uint32_t)(hi << 4 | lo) << (8 * b);
        }
        words[i] = w;
    }
    words_.swap(words);
    return true;
}

}  // namespace vpu
