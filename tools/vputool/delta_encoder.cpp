// Greedy parse over a suffix array of the source, with one byte of look-ahead. After each
// copy the encoder keeps its offset (source minus target position): code that moved as a
// block keeps matching at that offset apart from changed addresses, and such a copy costs
// only a short forward skip. Of equal matches elsewhere it takes the one nearest the last
// copy, whose skip is the shortest, and it takes a match elsewhere only when it is longer
// than what its skip distance costs.
//
// Then optimal parses over the same candidates, priced by what the bytes of the script
// before them cost after deflate; the script that deflates smallest is kept.
#include "tools/vputool/delta_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/vputool/deflate_encoder.h"
#include "tools/vputool/suffix_array.h"
#include "vpu/difference_script.h"
#include "vpu/zlib_block.h"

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

namespace {

std::vector<uint8_t> GreedyScript(const SuffixMatcher& matcher, const uint8_t* target, size_t targetSize,
                                  const DeltaTuning& tuning)
{
    const uint8_t* source = matcher.Data();
    size_t sourceSize = matcher.Size();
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

// What script bytes cost after deflate, learnt from the deflated script before: each kind
// of byte (command numbers, skip distances, literals) gets its own table of byte values,
// scaled to the bits deflate really spent on that kind (literals of new code repeat, and
// deflate finds those repeats; skip distances hardly ever repeat).
struct ByteCosts {
    float bits[256];       // a byte of a command number
    float skip[256];       // a byte of a skip distance
    float literal[256];    // a literal byte
    float insertStart;     // the number of an insert command, on average
};

void ScaledEntropy(const std::vector<uint8_t>& bytes, double spent, float* bits)
{
    double count[256] = {};
    for (uint8_t b : bytes)
        count[b] += 1;
    double total = (double)bytes.size() + 128, sum = 0;
    for (int b = 0; b < 256; b++) {
        bits[b] = (float)std::log2(total / (count[b] + 0.5));
        sum += count[b] * bits[b];
    }
    double scale = sum > 0 && spent > 0 ? spent / sum : 1;
    for (int b = 0; b < 256; b++)
        bits[b] = (float)(bits[b] * scale);
}

// spent: the bits of each script byte, from DeflateThoroughly.
ByteCosts CostsOf(const std::vector<uint8_t>& script, const std::vector<float>& spent)
{
    ByteCosts k;
    std::vector<uint8_t> commands, skips, literals;
    double commandBits = 0, skipBits = 0, literalBits = 0, insertBits = 0, inserts = 0;
    size_t p = 0;
    while (p < script.size()) {
        size_t start = p;
        uint32_t c = 0;
        for (int shift = 0; p < script.size() && shift <= 28; shift += 7) {
            uint8_t b = script[p++];
            c |= (uint32_t)(b & 0x7F) << shift;
            if (!(b & 0x80))
                break;
        }
        if (c == 0)
            break;
        commands.insert(commands.end(), script.begin() + start, script.begin() + p);
        double bits = 0;
        for (size_t q = start; q < p; q++)
            bits += spent[q];
        commandBits += bits;
        if ((c & 3) == 0) {
            insertBits += bits;
            inserts++;
            size_t end = std::min(script.size(), p + (c >> 2));
            literals.insert(literals.end(), script.begin() + p, script.begin() + end);
            for (; p < end; p++)
                literalBits += spent[p];
            continue;
        }
        if ((c & 3) != 3) {
            size_t d = p;
            while (p < script.size() && (script[p] & 0x80))
                p++;
            p = std::min(script.size(), p + 1);
            skips.insert(skips.end(), script.begin() + d, script.begin() + p);
            for (size_t q = d; q < p; q++)
                skipBits += spent[q];
        }
    }
    ScaledEntropy(commands, commandBits, k.bits);
    ScaledEntropy(skips, skipBits, k.skip);
    ScaledEntropy(literals, literalBits, k.literal);
    k.insertStart = inserts > 0 ? (float)(insertBits / inserts) : 4;
    return k;
}

float NumberCost(const float* table, uint64_t value)
{
    float bits = 0;
    for (int i = 0; i < 4 && value >= 0x80; i++) {
        bits += table[(value & 0x7F) | 0x80];
        value >>= 7;
    }
    return bits + table[value & 0xFF];
}

// One position of the parse: the cheapest way found to produce the target up to here.
struct Node {
    float cost;
    uint32_t length;   // of the copy that ends here; 0 = a literal byte
    uint32_t pos;      // source position of that copy
    uint32_t source;   // source position after it
    uint32_t copyEnd;  // target position where the last copy ended (source - copyEnd is its offset)
    uint32_t run;      // literal bytes just before here
};

// Shortest path over the target where every edge is a literal byte or a copy, priced by
// costs. At each position the candidates are the copy that continues at the source
// position, the copy at the last copy's offset (the same code, moved) and the longest
// match anywhere; every length of them is tried up to kNice, beyond it only the whole
// match, which is then taken at once.
std::vector<uint8_t> OptimalScript(const SuffixMatcher& matcher, const uint8_t* target, size_t targetSize,
                                   const ByteCosts& k, const DeltaTuning& tuning)
{
    const uint8_t* source = matcher.Data();
    size_t sourceSize = matcher.Size();
    const size_t kNice = 64, kShortest = 4;
    const float kInfinite = 3e38f;
    std::vector<Node> node(targetSize + 1, Node{kInfinite, 0, 0, 0, 0, 0});
    node[0].cost = 0;

    auto relax = [&](size_t to, float cost, uint32_t length, uint32_t pos, const Node& from) {
        Node& n = node[to];
        if (cost >= n.cost)
            return;
        n.cost = cost;
        n.length = length;
        n.pos = pos;
        if (length) {
            n.source = pos + length;
            n.copyEnd = (uint32_t)to;
            n.run = 0;
        } else {
            n.source = from.source;
            n.copyEnd = from.copyEnd;
            n.run = from.run + 1;
        }
    };
    auto tryCopy = [&](size_t i, const Node& at, size_t pos, size_t shortest) -> size_t {
        if (pos >= sourceSize)
            return 0;
        size_t limit = std::min(sourceSize - pos, targetSize - i);
        size_t len = MatchLength(source + pos, target + i, limit);
        if (len < shortest)
            return len;
        len = std::min<size_t>(len, vpu::kMaxCommandLength);
        int tag = pos == at.source ? 3 : pos > at.source ? 1 : 2;
        float skip = tag == 3 ? 0 : NumberCost(k.skip, pos > at.source ? pos - at.source : at.source - pos);
        size_t upTo = std::min(len, kNice);
        for (size_t l = shortest; l <= upTo; l++)
            relax(i + l, at.cost + skip + NumberCost(k.bits, (l << 2) | tag), (uint32_t)l, (uint32_t)pos, at);
        if (len > upTo)
            relax(i + len, at.cost + skip + NumberCost(k.bits, (len << 2) | tag), (uint32_t)len, (uint32_t)pos, at);
        return len;
    };

    for (size_t i = 0; i < targetSize;) {
        const Node at = node[i];
        float literal = k.literal[target[i]] + (at.run == 0 ? k.insertStart : at.run == 31 ? k.bits[1] : 0);
        relax(i + 1, at.cost + literal, 0, 0, at);

        size_t longest = tryCopy(i, at, at.source, 1);
        long long aligned = (long long)i + ((long long)at.source - (long long)at.copyEnd);
        if (aligned >= 0 && (size_t)aligned != at.source)
            longest = std::max(longest, tryCopy(i, at, (size_t)aligned, 1));
        if (longest < kNice) {
            size_t pos, rank;
            size_t len = matcher.Longest(target + i, targetSize - i, &pos, &rank);
            if (len >= kShortest) {
                pos = matcher.Closest(target + i, len, rank, at.source, tuning.closestScan);
                longest = std::max(longest, tryCopy(i, at, pos, kShortest));
            }
        }
        // A long match is taken whole: the positions inside it are not expanded.
        i += longest >= kNice ? longest : 1;
    }

    // Walk back along the cheapest path, then write it out front to back.
    std::vector<std::pair<uint32_t, uint32_t>> steps;  // (length, pos); length 0 = literal
    for (size_t i = targetSize; i > 0;) {
        const Node& n = node[i];
        steps.push_back({n.length, n.pos});
        i -= n.length ? n.length : 1;
    }
    ScriptOut out;
    size_t i = 0, literal = 0;
    for (size_t s = steps.size(); s-- > 0;) {
        if (steps[s].first == 0) {
            i++;
            continue;
        }
        if (literal < i)
            out.Insert(target + literal, i - literal);
        out.Copy(steps[s].second, steps[s].first);
        i += steps[s].first;
        literal = i;
    }
    if (literal < i)
        out.Insert(target + literal, i - literal);
    return out.Finish();
}

size_t DeflatedSize(const std::vector<uint8_t>& script, std::vector<float>& spent, std::vector<uint8_t>& packed)
{
    DeflateThoroughly(script.data(), script.size(), packed, &spent);
    return packed.size();
}

}  // namespace

std::vector<uint8_t> EncodeDifferenceScript(const uint8_t* source, size_t sourceSize, const uint8_t* target,
                                            size_t targetSize, const DeltaTuning& tuning,
                                            std::vector<uint8_t>* packed)
{
    SuffixMatcher matcher(source, sourceSize);
    // The greedy parse gives the first byte statistics; each optimal parse then prices its
    // choices by the statistics of the script before it. The smallest after deflate wins.
    std::vector<float> spent;
    std::vector<uint8_t> best = GreedyScript(matcher, target, targetSize, tuning);
    std::vector<uint8_t> bestPacked, candidatePacked;
    size_t bestSize = DeflatedSize(best, spent, bestPacked);
    ByteCosts costs = CostsOf(best, spent);
    if (!tuning.keepGreedy)
        bestSize = SIZE_MAX;
    // The optimal parse holds 24 bytes per target byte.
    const size_t kLargestOptimal = (size_t)16 << 20;
    for (int pass = 0; pass < tuning.passes && targetSize <= kLargestOptimal; pass++) {
        std::vector<uint8_t> script = OptimalScript(matcher, target, targetSize, costs, tuning);
        size_t size = DeflatedSize(script, spent, candidatePacked);
        if (pass + 1 < tuning.passes)
            costs = CostsOf(script, spent);
        if (size < bestSize || bestPacked.empty()) {
            best.swap(script);
            bestPacked.swap(candidatePacked);
            bestSize = size;
        }
    }
    if (packed)
        packed->swap(bestPacked);
    return best;
}

}  // namespace vputool
