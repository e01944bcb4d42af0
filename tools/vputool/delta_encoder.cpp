// Greedy parse over a suffix array of the source, with one byte of look-ahead. After each
// copy the encoder keeps its offset (source minus target position): code that moved as a
// block keeps matching at that offset apart from changed addresses, and such a copy costs
// only a short forward skip. Of equal matches elsewhere it takes the one nearest the last
// copy, whose skip is the shortest, and it takes a match elsewhere only when it is longer
// than what its skip distance costs.
#include "tools/vputool/delta_encoder.h"

#include <algorithm>

#include "tools/vputool/suffix_array.h"
#include "vpu/difference_script.h"

namespace vputool {

namespace {

// The script writer plus the source position that the script's copies leave behind.
class ScriptOut {
public:
    void Insert(const uint8_t* data, size_t size) { writer_.Insert(data, size); }
    void Copy(size_t pos, size_t size)
    {
        while (size > 0) {
            uint32_t n = (uint32_t)std::min<size_t>(size, vpu::kMaxCommandLength);
            if (pos == source_)
                writer_.Copy(n);
            else if (pos > source_)
                writer_.SkipForwardCopy((uint32_t)(pos - source_), n);
            else
                writer_.SkipBackCopy((uint32_t)(source_ - pos), n);
            pos += n;
            source_ = pos;
            size -= n;
        }
    }
    size_t Source() const { return source_; }
    std::vector<uint8_t> Finish()
    {
        writer_.End();
        return writer_.Bytes();
    }

private:
    vpu::DifferenceScriptWriter writer_;
    size_t source_ = 0;
};

// Bytes of a script number.
size_t NumberBytes(size_t value)
{
    size_t n = 1;
    while (value >= 0x80) {
        value >>= 7;
        n++;
    }
    return n;
}

}  // namespace

std::vector<uint8_t> EncodeDifferenceScript(const uint8_t* source, size_t sourceSize, const uint8_t* target,
                                            size_t targetSize, const DeltaTuning& tuning)
{
    SuffixMatcher matcher(source, sourceSize);
    ScriptOut out;
    size_t i = 0, literal = 0;
    long long offset = 0;

    auto flush = [&]() {
        if (literal < i)
            out.Insert(target + literal, i - literal);
    };
    auto alignedLength = [&](size_t at, long long off) -> size_t {
        long long p = (long long)at + off;
        if (p < 0 || (size_t)p >= sourceSize)
            return 0;
        return MatchLength(source + p, target + at, std::min(sourceSize - (size_t)p, targetSize - at));
    };

    while (i < targetSize) {
        size_t aligned = alignedLength(i, offset);
        if (aligned < tuning.minMatch) {
            size_t pos, rank;
            size_t len = matcher.Longest(target + i, targetSize - i, &pos, &rank);
            if (len >= tuning.minMatch && len >= aligned + tuning.alignedBonus) {
                if (tuning.lazyBonus && i + 1 < targetSize) {
                    size_t pos1, rank1;
                    size_t len1 = matcher.Longest(target + i + 1, targetSize - i - 1, &pos1, &rank1);
                    if (len1 >= len + tuning.lazyBonus) {
                        i++;
                        continue;
                    }
                }
                if (tuning.closestScan)
                    pos = matcher.Closest(target + i, len, rank, out.Source(), tuning.closestScan);
                // A far match pays for its skip distance, so it must be longer to be worth it.
                size_t skip = pos > out.Source() ? pos - out.Source() : out.Source() - pos;
                if (len < tuning.minMatch + tuning.skipByteCost * NumberBytes(skip)) {
                    i++;
                    continue;
                }
                flush();
                out.Copy(pos, len);
                offset = (long long)pos - (long long)i;
                i += len;
                literal = i;
                continue;
            }
        }
        if (aligned >= tuning.minAligned) {
            flush();
            out.Copy((size_t)((long long)i + offset), aligned);
            i += aligned;
            literal = i;
            continue;
        }
        i++;
    }
    flush();
    return out.Finish();
}

}  // namespace vputool
