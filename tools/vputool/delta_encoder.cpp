// Greedy parse over a suffix array of the source. After each copy the encoder keeps its
// offset (source minus target position): code that moved as a block keeps matching at that
// offset apart from changed addresses, and such a copy costs only a short forward skip.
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
    std::vector<uint8_t> Finish()
    {
        writer_.End();
        return writer_.Bytes();
    }

private:
    vpu::DifferenceScriptWriter writer_;
    size_t source_ = 0;
};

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
