// SA-IS (induced sorting of LMS substrings). The text gets a unique smallest sentinel at its
// end; each level works on int symbols so that the recursion reuses the same code.
#include "tools/vputool/suffix_array.h"

#include <algorithm>
#include <cstring>

namespace vputool {

namespace {

// Turns symbol counts into slot borders. With ends set, bkt[c] is one past the last slot of symbol
// c, for filling with --bkt; otherwise it is the first slot, for filling upwards. Counts 1, 2, 3
// give ends 1, 3, 6 and starts 0, 1, 3. Filling moves the borders, so each pass computes them
// again.
void Buckets(const int32_t* s, int32_t n, int32_t k, std::vector<int32_t>& bkt, bool ends)
{
    std::fill(bkt.begin(), bkt.end(), 0);
    for (int32_t i = 0; i < n; i++)
        bkt[s[i]]++;
    int32_t sum = 0;
    for (int32_t c = 0; c < k; c++) {
        sum += bkt[c];
        bkt[c] = ends ? sum : sum - bkt[c];
    }
}

// Places each L-type suffix from the one that follows it in the text. An L suffix sorts after that
// successor, so its slot lies right of i and the same scan still reaches it. The sa[i] > 0 test
// skips empty slots (-1) and suffix 0, which has no predecessor.
void InduceL(const int32_t* s, int32_t* sa, int32_t n, int32_t k, const std::vector<uint8_t>& stype,
             std::vector<int32_t>& bkt)
{
    Buckets(s, n, k, bkt, false);
    for (int32_t i = 0; i < n; i++) {
        int32_t j = sa[i] - 1;
        if (sa[i] > 0 && !stype[j])
            sa[bkt[s[j]]++] = j;
    }
}

// Mirror of InduceL: an S-type suffix sorts before its successor, so the scan runs right to left
// and fills buckets from their ends, overwriting the LMS seeds there.
void InduceS(const int32_t* s, int32_t* sa, int32_t n, int32_t k, const std::vector<uint8_t>& stype,
             std::vector<int32_t>& bkt)
{
    Buckets(s, n, k, bkt, true);
    for (int32_t i = n - 1; i >= 0; i--) {
        int32_t j = sa[i] - 1;
        if (sa[i] > 0 && stype[j])
            sa[--bkt[s[j]]] = j;
    }
}

// s[n - 1] must be 0 and occur nowhere else; symbols are below k.
void Sais(const int32_t* s, int32_t* sa, int32_t n, int32_t k)
{
    std::vector<uint8_t> stype(n);
    stype[n - 1] = 1;
    // Equal symbols take the type on their right, hence the backward loop. For "banana" plus
    // sentinel the LMS positions come out as 1, 3 and 6.
    for (int32_t i = n - 2; i >= 0; i--)
        stype[i] = s[i] < s[i + 1] || (s[i] == s[i + 1] && stype[i + 1]);
    auto lms = [&](int32_t i) { return i > 0 && stype[i] && !stype[i - 1]; };

    std::vector<int32_t> bkt(k);
    Buckets(s, n, k, bkt, true);
    std::fill(sa, sa + n, -1);
    for (int32_t i = 1; i < n; i++)
        if (lms(i))
            sa[--bkt[s[i]]] = i;
    InduceL(s, sa, n, k, stype, bkt);
    InduceS(s, sa, n, k, stype, bkt);

    // Gather the sorted LMS substrings and name them.
    int32_t n1 = 0;
    for (int32_t i = 0; i < n; i++)
        if (lms(sa[i]))
            sa[n1++] = sa[i];
    // LMS positions are never adjacent, so pos / 2 differs for each and n1 + pos / 2 stays below
    // n: the upper part of sa has room for the names.
    std::fill(sa + n1, sa + n, -1);
    int32_t name = 0, prev = -1;
    for (int32_t i = 0; i < n1; i++) {
        int32_t pos = sa[i];
        bool diff = false;
        // Needs no bound: the sentinel occurs once, so two substrings differ at the latest where
        // one of them reaches it.
        for (int32_t d = 0;; d++) {
            if (prev == -1 || s[pos + d] != s[prev + d] || stype[pos + d] != stype[prev + d]) {
                diff = true;
                break;
            }
            if (d > 0 && (lms(pos + d) || lms(prev + d)))
                break;
        }
        if (diff) {
            name++;
            prev = pos;
        }
        sa[n1 + pos / 2] = name - 1;
    }
    for (int32_t i = n - 1, j = n - 1; i >= n1; i--)
        if (sa[i] >= 0)
            sa[j--] = sa[i];

    // Sort the reduced string, recursing while names repeat.
    int32_t* s1 = sa + n - n1;
    int32_t* sa1 = sa;
    if (name < n1) {
        std::vector<int32_t> copy(s1, s1 + n1);
        Sais(copy.data(), sa1, n1, name);
    } else {
        for (int32_t i = 0; i < n1; i++)
            sa1[s1[i]] = i;
    }

    // Place the LMS suffixes in their sorted order and induce the rest.
    for (int32_t i = 1, j = 0; i < n; i++)
        if (lms(i))
            s1[j++] = i;
    for (int32_t i = 0; i < n1; i++)
        sa1[i] = s1[sa1[i]];
    std::fill(sa + n1, sa + n, -1);
    Buckets(s, n, k, bkt, true);
    // From the highest rank down, a suffix's target slot is never below i, so no unread entry is
    // overwritten.
    for (int32_t i = n1 - 1; i >= 0; i--) {
        int32_t j = sa[i];
        sa[i] = -1;
        sa[--bkt[s[j]]] = j;
    }
    InduceL(s, sa, n, k, stype, bkt);
    InduceS(s, sa, n, k, stype, bkt);
}

}  // namespace

std::vector<int32_t> BuildSuffixArray(const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};
    int32_t n = (int32_t)size + 1;
    std::vector<int32_t> text(n);
    // Bytes become 1..256 to keep 0 for the sentinel, hence 257 symbols.
    for (size_t i = 0; i < size; i++)
        text[i] = data[i] + 1;
    text[size] = 0;
    std::vector<int32_t> sa(n);
    Sais(text.data(), sa.data(), n, 257);
    // sa[0] is the sentinel's own suffix.
    return std::vector<int32_t>(sa.begin() + 1, sa.end());
}

size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit)
{
    size_t i = 0;
    while (i + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        // On a little-endian machine the lowest set bit lies in the first differing byte: for
        // 0x120000 it is bit 17, and 17 >> 3 gives 2 more equal bytes.
        if (x != y)
            return i + (size_t)(__builtin_ctzll(x ^ y) >> 3);
        i += 8;
    }
    while (i < limit && a[i] == b[i])
        i++;
    return i;
}

SuffixMatcher::SuffixMatcher(const uint8_t* data, size_t size)
    : data_(data), size_(size), sa_(BuildSuffixArray(data, size)), first_(65537, 0)
{
    // Ranks are in the order of their first two bytes; the table holds where each pair begins.
    size_t r = 0;
    for (uint32_t k = 0; k < 65536; k++) {
        while (r < size_) {
            size_t p = (size_t)sa_[r];
            uint32_t key = (uint32_t)data_[p] << 8 | (p + 1 < size_ ? data_[p + 1] : 0);
            if (key >= k)
                break;
            r++;
        }
        first_[k] = (int32_t)r;
    }
    first_[65536] = (int32_t)size_;
}

size_t SuffixMatcher::Longest(const uint8_t* needle, size_t needleSize, size_t* pos, size_t* rank) const
{
    *pos = 0;
    *rank = 0;
    if (size_ == 0 || needleSize == 0)
        return 0;
    // Binary search keeping the common prefix lengths of both ends, so that each step
    // compares only past what both ends already share with the needle.
    size_t lo = 0, hi = size_ - 1;
    // Every suffix that shares two bytes with the needle lies in the range of those two bytes;
    // only when there is none does the search span all suffixes (a match of one byte at most).
    if (needleSize >= 2) {
        uint32_t key = (uint32_t)needle[0] << 8 | needle[1];
        if (first_[key + 1] > first_[key]) {
            lo = (size_t)first_[key];
            hi = (size_t)first_[key + 1] - 1;
        }
    }
    size_t loLen = MatchLength(data_ + sa_[lo], needle, std::min(size_ - sa_[lo], needleSize));
    size_t hiLen = MatchLength(data_ + sa_[hi], needle, std::min(size_ - sa_[hi], needleSize));
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        size_t p = (size_t)sa_[mid];
        size_t skip = std::min(loLen, hiLen);
        size_t limit = std::min(size_ - p, needleSize);
        size_t len = skip + MatchLength(data_ + p + skip, needle + skip, limit - skip);
        bool less = len < limit ? data_[p + len] < needle[len] : len < needleSize;
        if (less) {
            lo = mid;
            loLen = len;
        } else {
            hi = mid;
            hiLen = len;
        }
    }
    if (loLen >= hiLen) {
        *pos = (size_t)sa_[lo];
        *rank = lo;
        return loLen;
    }
    *pos = (size_t)sa_[hi];
    *rank = hi;
    return hiLen;
}

// Suffixes that share a prefix stand together in the array, so each walk stops at the first
// mismatch. A tie keeps the candidate found earlier. The entry at rank is taken unchecked, so rank
// must come from a match of at least length bytes.
size_t SuffixMatcher::Closest(const uint8_t* needle, size_t length, size_t rank, size_t near, size_t scan) const
{
    size_t best = (size_t)sa_[rank];
    auto distance = [near](size_t p) { return p > near ? p - near : near - p; };
    auto matches = [&](size_t r) {
        size_t p = (size_t)sa_[r];
        return size_ - p >= length && MatchLength(data_ + p, needle, length) == length;
    };
    for (size_t r = rank + 1, n = 0; r < size_ && n < scan && matches(r); r++, n++)
        if (distance((size_t)sa_[r]) < distance(best))
            best = (size_t)sa_[r];
    for (size_t r = rank, n = 0; r > 0 && n < scan && matches(r - 1); r--, n++)
        if (distance((size_t)sa_[r - 1]) < distance(best))
            best = (size_t)sa_[r - 1];
    return best;
}

}  // namespace vputool
