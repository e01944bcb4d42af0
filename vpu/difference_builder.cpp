// Building a difference script from two contents by greedy block matching: every
// position of the old content is indexed by a hash of its next 8 bytes; the new
// content is scanned, taking the continuing copy when it matches, else the longest
// indexed match, else a literal byte.
#include <cstring>

#include "vpu/difference_script.h"

namespace vpu {

namespace {

const size_t kWindow = 8;     // bytes hashed per position
const size_t kMinMatch = 12;  // shorter matches are cheaper as literals
const int kHashBits = 20;
const int kChain = 16;        // candidates tried per position

uint32_t HashAt(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return (uint32_t)((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

size_t MatchLength(const uint8_t* a, size_t aLeft, const uint8_t* b, size_t bLeft)
{
    size_t n = aLeft < bLeft ? aLeft : bLeft, i = 0;
    while (i < n && a[i] == b[i])
        i++;
    return i;
}

}  // namespace

std::vector<uint8_t> MakeDifferenceScript(const uint8_t* oldData, size_t oldLength, const uint8_t* newData,
                                          size_t newLength)
{
    DifferenceScriptWriter w;
    std::vector<int32_t> head(oldLength >= kWindow ? (size_t)1 << kHashBits : 0, -1);
    std::vector<int32_t> next(oldLength >= kWindow ? oldLength : 0, -1);
    for (size_t i = 0; i + kWindow <= oldLength && i < 0x7FFFFFFF; i++) {
        uint32_t h = HashAt(oldData + i);
        next[i] = head[h];
        head[h] = (int32_t)i;
    }
    size_t src = 0, i = 0, literalStart = 0;
    auto flush = [&](size_t upTo) {
        if (upTo > literalStart)
            w.Insert(newData + literalStart, upTo - literalStart);
    };
    while (i < newLength) {
        size_t left = newLength - i;
        // The copy that continues where the last one ended costs one byte.
        size_t best = src < oldLength ? MatchLength(oldData + src, oldLength - src, newData + i, left) : 0;
        size_t bestPos = src;
        if (best < kMinMatch && left >= kWindow && !head.empty()) {
            int tries = 0;
            for (int32_t c = head[HashAt(newData + i)]; c >= 0 && tries < kChain; c = next[c], tries++) {
                size_t m = MatchLength(oldData + c, oldLength - c, newData + i, left);
                if (m > best) {
                    best = m;
                    bestPos = (size_t)c;
                }
            }
        }
        bool continuing = bestPos == src && best >= 4;
        if (!continuing && best < kMinMatch) {
            i++;
            continue;
        }
        flush(i);
        size_t n = best > kMaxCommandLength ? kMaxCommandLength : best;
        if (bestPos == src)
            w.Copy((uint32_t)n);
        else if (bestPos > src)
            w.SkipForwardCopy((uint32_t)(bestPos - src), (uint32_t)n);
        else
            w.SkipBackCopy((uint32_t)(src - bestPos), (uint32_t)n);
        src = bestPos + n;
        i += n;
        literalStart = i;
    }
    flush(newLength);
    w.End();
    return w.Bytes();
}

}  // namespace vpu
