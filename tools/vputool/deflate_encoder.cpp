// Deflate by shortest path: every match of every length that a hash chain finds is priced
// by the bit costs of the previous parse's symbols, the cheapest parse wins, and a few
// rounds let the costs settle. The symbols are then cut into blocks where a cut saves
// more than the extra code tables cost, and written as dynamic Huffman blocks.
#include "tools/vputool/deflate_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace vputool {

namespace {

const int kWindow = 32768, kMaxMatch = 258;
const int kChainLimit = 256;  // candidates looked at per position
const int kRounds = 6;        // parses, each priced by the one before
const int kBlockRounds = 3;   // the same within each block
const size_t kSmallestBlock = 256;
const size_t kSplitPoints = 4096;  // where a block may end: evenly spaced over the symbols
const size_t kLargestInput = (size_t)1 << 28;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct SymbolTables {
    uint8_t length[kMaxMatch + 1];  // length -> index into kLengthBase
    uint8_t dist[kWindow + 1];      // distance -> distance code
    SymbolTables()
    {
        for (int s = 0; s < 29; s++)
            for (int l = kLengthBase[s]; l <= kMaxMatch && (s == 28 || l < kLengthBase[s + 1]); l++)
                length[l] = (uint8_t)s;
        for (int s = 0; s < 30; s++)
            for (int d = kDistBase[s]; d <= kWindow && (s == 29 || d < kDistBase[s + 1]); d++)
                dist[d] = (uint8_t)s;
    }
};

const SymbolTables& Tables()
{
    static const SymbolTables t;
    return t;
}

// A literal (dist 0, the byte in value) or a match (length in value, dist).
struct Symbol {
    uint16_t value;
    uint16_t dist;
};

// For every position, the matches that are longer than all nearer ones: for each length
// up to steps[k].length the nearest distance is steps[k].dist.
struct Matches {
    std::vector<uint32_t> first;  // index of the position's first step; one more entry at the end
    std::vector<Symbol> steps;
};

void FindMatches(const uint8_t* d, size_t n, Matches& m)
{
    const int kHashBits = 16;
    std::vector<int32_t> head((size_t)1 << kHashBits, -1), prev(n, -1);
    m.first.assign(n + 1, 0);
    m.steps.clear();
    for (size_t i = 0; i < n; i++) {
        m.first[i] = (uint32_t)m.steps.size();
        if (i + 3 > n)
            continue;
        uint32_t h = ((uint32_t)d[i] << 16 | (uint32_t)d[i + 1] << 8 | d[i + 2]) * 2654435761u >> (32 - kHashBits);
        size_t limit = std::min<size_t>(kMaxMatch, n - i), best = 2;
        int tries = 0;
        for (int32_t p = head[h]; p >= 0 && i - (size_t)p <= (size_t)kWindow && tries < kChainLimit;
             p = prev[p], tries++) {
            if (best < limit && d[p + best] != d[i + best])
                continue;
            size_t len = 0;
            while (len < limit && d[p + len] == d[i + len])
                len++;
            if (len > best) {
                best = len;
                m.steps.push_back({(uint16_t)len, (uint16_t)(i - (size_t)p)});
                if (len == limit)
                    break;
            }
        }
        prev[i] = head[h];
        head[h] = (int32_t)i;
    }
    m.first[n] = (uint32_t)m.steps.size();
}

// Bit costs of literals and lengths (with their extra bits) and of distance codes.
struct Costs {
    float literal[256];
    float length[kMaxMatch + 1];
    float dist[30];
};

void Count(const std::vector<Symbol>& s, size_t from, size_t to, uint32_t* litlen, uint32_t* dist)
{
    std::fill(litlen, litlen + 286, 0);
    std::fill(dist, dist + 30, 0);
    const SymbolTables& t = Tables();
    for (size_t i = from; i < to; i++) {
        if (s[i].dist == 0) {
            litlen[s[i].value]++;
        } else {
            litlen[257 + t.length[s[i].value]]++;
            dist[t.dist[s[i].dist]]++;
        }
    }
    litlen[256] = 1;
}

Costs CostsOf(const std::vector<Symbol>& s)
{
    uint32_t litlen[286], dist[30];
    Count(s, 0, s.size(), litlen, dist);
    auto bits = [](const uint32_t* f, int n, float* out) {
        double total = 0;
        for (int i = 0; i < n; i++)
            total += f[i];
        for (int i = 0; i < n; i++)
            out[i] = (float)(f[i] ? std::log2(total / f[i]) : std::log2(total) + 2);
    };
    float ll[286];
    Costs k;
    bits(litlen, 286, ll);
    bits(dist, 30, k.dist);
    std::copy(ll, ll + 256, k.literal);
    const SymbolTables& t = Tables();
    for (int l = 3; l <= kMaxMatch; l++)
        k.length[l] = ll[257 + t.length[l]] + kLengthExtra[t.length[l]];
    for (int c = 0; c < 30; c++)
        k.dist[c] += kDistExtra[c];
    return k;
}

// Costs of a first guess: literals of 8 bits, matches cheaper the longer and nearer.
Costs FirstCosts()
{
    Costs k;
    std::fill(k.literal, k.literal + 256, 8.0f);
    const SymbolTables& t = Tables();
    for (int l = 3; l <= kMaxMatch; l++)
        k.length[l] = 7.0f + kLengthExtra[t.length[l]];
    for (int c = 0; c < 30; c++)
        k.dist[c] = 5.0f + kDistExtra[c];
    return k;
}

// The cheapest symbols for the bytes [begin, end) of d; matches may reach back before begin.
void Parse(const uint8_t* d, size_t begin, size_t end, const Matches& m, const Costs& k, std::vector<Symbol>& out)
{
    const SymbolTables& t = Tables();
    size_t n = end - begin;
    std::vector<float> cost(n + 1, 3e38f);
    std::vector<Symbol> via(n + 1);
    cost[0] = 0;
    for (size_t i = 0; i < n; i++) {
        float here = cost[i];
        uint8_t byte = d[begin + i];
        if (here + k.literal[byte] < cost[i + 1]) {
            cost[i + 1] = here + k.literal[byte];
            via[i + 1] = {byte, 0};
        }
        size_t shorter = 2;
        for (uint32_t s = m.first[begin + i]; s < m.first[begin + i + 1] && shorter < n - i; s++) {
            const Symbol& step = m.steps[s];
            float dc = here + k.dist[t.dist[step.dist]];
            size_t longest = std::min<size_t>(step.value, n - i);
            for (size_t l = shorter + 1; l <= longest; l++) {
                float c = dc + k.length[l];
                if (c < cost[i + l]) {
                    cost[i + l] = c;
                    via[i + l] = {(uint16_t)l, step.dist};
                }
            }
            shorter = step.value;
        }
    }
    out.clear();
    for (size_t i = n; i > 0;) {
        out.push_back(via[i]);
        i -= via[i].dist ? via[i].value : 1;
    }
    std::reverse(out.begin(), out.end());
}

// Huffman code lengths of at most limit bits; at least two symbols get a code so that the
// code is complete.
void CodeLengths(const uint32_t* freqIn, int n, int limit, uint8_t* lengths)
{
    const int kMaxSymbols = 286;
    uint32_t freq[kMaxSymbols];
    std::copy(freqIn, freqIn + n, freq);
    int used = 0;
    for (int i = 0; i < n; i++)
        used += freq[i] > 0;
    for (int i = 0; i < n && used < 2; i++)
        if (!freq[i]) {
            freq[i] = 1;
            used++;
        }
    for (;;) {
        // Two queues: the leaves by weight, and the inner nodes, made in the order of their
        // weights. Nodes 0..n-1 are the symbols, the rest inner nodes; on equal weights a
        // leaf goes first.
        // Sorted as (weight, symbol) keys in one word each: this runs for every block size
        // the splitter prices, and a comparison through the table costs twice as much.
        uint64_t key[kMaxSymbols];
        int leaf[kMaxSymbols], leaves = 0;
        for (int i = 0; i < n; i++)
            if (freq[i])
                key[leaves++] = (uint64_t)freq[i] << 16 | (uint64_t)i;
        std::sort(key, key + leaves);
        for (int i = 0; i < leaves; i++)
            leaf[i] = (int)(key[i] & 0xFFFF);
        uint64_t weight[2 * kMaxSymbols];
        int parent[2 * kMaxSymbols];
        for (int i = 0; i < leaves; i++) {
            weight[leaf[i]] = freq[leaf[i]];
            parent[leaf[i]] = -1;
        }
        int li = 0, inner = n, ii = n;  // next leaf, next inner node to make, next inner node to take
        auto take = [&]() {
            if (li < leaves && (ii == inner || weight[leaf[li]] <= weight[ii]))
                return leaf[li++];
            return ii++;
        };
        for (int k = 1; k < leaves; k++) {
            int x = take(), y = take();
            weight[inner] = weight[x] + weight[y];
            parent[inner] = -1;
            parent[x] = parent[y] = inner++;
        }
        // Depths top down: inner nodes were made in order, so a parent precedes its children
        // in reverse.
        uint8_t depth[2 * kMaxSymbols];
        if (inner > n)
            depth[inner - 1] = 0;
        for (int v = inner - 2; v >= n; v--)
            depth[v] = (uint8_t)(depth[parent[v]] + 1);
        int longest = 0;
        for (int i = 0; i < n; i++) {
            lengths[i] = freq[i] && parent[i] >= 0 ? (uint8_t)(depth[parent[i]] + 1) : 0;
            longest = std::max<int>(longest, lengths[i]);
        }
        if (longest <= limit)
            return;
        for (int i = 0; i < n; i++)
            if (freq[i])
                freq[i] = (freq[i] >> 1) | 1;
    }
}

// Canonical codes, bit-reversed because deflate sends Huffman codes from their top bit.
void Codes(const uint8_t* lengths, int n, uint16_t* codes)
{
    int count[16] = {}, next[16] = {};
    for (int i = 0; i < n; i++)
        count[lengths[i]]++;
    count[0] = 0;
    for (int b = 1, code = 0; b < 16; b++) {
        code = (code + count[b - 1]) << 1;
        next[b] = code;
    }
    for (int i = 0; i < n; i++) {
        int len = lengths[i];
        if (!len)
            continue;
        uint32_t c = (uint32_t)next[len]++, r = 0;
        for (int b = 0; b < len; b++)
            r |= ((c >> b) & 1) << (len - 1 - b);
        codes[i] = (uint16_t)r;
    }
}

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
    void Put(uint32_t value, int bits)
    {
        count_ += (size_t)bits;
        if (!out_)
            return;
        acc_ |= (uint64_t)value << used_;
        used_ += bits;
        while (used_ >= 8) {
            out_->push_back((uint8_t)acc_);
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    void Skip(size_t bits) { count_ += bits; }
    void Flush()
    {
        if (out_ && used_ > 0)
            out_->push_back((uint8_t)acc_);
        acc_ = 0;
        used_ = 0;
    }
    size_t Bits() const { return count_; }

private:
    std::vector<uint8_t>* out_;
    uint64_t acc_ = 0;
    int used_ = 0;
    size_t count_ = 0;
};

// One dynamic Huffman block of symbols [from, to) with the given counts, or with no symbols
// only its size, into a counting writer; with byteBits, each byte's share of the bits is
// appended to it.
void WriteCounted(const uint32_t* litlen, const uint32_t* dist, const std::vector<Symbol>* s, size_t from,
                  size_t to, bool last, BitWriter& w, std::vector<float>* byteBits)
{
    const SymbolTables& t = Tables();
    uint8_t lens[286 + 30] = {};
    CodeLengths(litlen, 286, 15, lens);
    CodeLengths(dist, 30, 15, lens + 286);
    int nlit = 286, ndist = 30;
    while (nlit > 257 && !lens[nlit - 1])
        nlit--;
    while (ndist > 1 && !lens[286 + ndist - 1])
        ndist--;
    // The code lengths of both alphabets in one sequence, with runs folded into 16, 17, 18.
    uint8_t seq[286 + 30];
    int total = 0;
    for (int i = 0; i < nlit; i++)
        seq[total++] = lens[i];
    for (int i = 0; i < ndist; i++)
        seq[total++] = lens[286 + i];
    std::vector<std::pair<uint8_t, uint8_t>> rle;  // (symbol, extra value)
    for (int i = 0; i < total;) {
        int v = seq[i], run = 1;
        while (i + run < total && seq[i + run] == v)
            run++;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                int r = std::min(run, 138);
                rle.push_back({18, (uint8_t)(r - 11)});
                run -= r;
            }
            if (run >= 3) {
                rle.push_back({17, (uint8_t)(run - 3)});
                run = 0;
            }
        } else {
            rle.push_back({(uint8_t)v, 0});
            run--;
            while (run >= 3) {
                int r = std::min(run, 6);
                rle.push_back({16, (uint8_t)(r - 3)});
                run -= r;
            }
        }
        while (run-- > 0)
            rle.push_back({(uint8_t)v, 0});
    }
    uint32_t clFreq[19] = {};
    for (const auto& r : rle)
        clFreq[r.first]++;
    uint8_t clLens[19];
    CodeLengths(clFreq, 19, 7, clLens);
    uint16_t clCodes[19];
    Codes(clLens, 19, clCodes);
    int nclen = 19;
    while (nclen > 4 && !clLens[kCodeLengthOrder[nclen - 1]])
        nclen--;

    w.Put(last ? 1 : 0, 1);
    w.Put(2, 2);
    w.Put((uint32_t)(nlit - 257), 5);
    w.Put((uint32_t)(ndist - 1), 5);
    w.Put((uint32_t)(nclen - 4), 4);
    for (int i = 0; i < nclen; i++)
        w.Put(clLens[kCodeLengthOrder[i]], 3);
    static const int kRleExtra[3] = {2, 3, 7};
    for (const auto& r : rle) {
        w.Put(clCodes[r.first], clLens[r.first]);
        if (r.first >= 16)
            w.Put(r.second, kRleExtra[r.first - 16]);
    }
    if (!s) {
        // Only the size (w counts): the symbols' bits follow from their counts, the end of
        // block among them.
        size_t bits = 0;
        for (int i = 0; i < 286; i++)
            bits += (size_t)litlen[i] * lens[i];
        for (int i = 0; i < 29; i++)
            bits += (size_t)litlen[257 + i] * kLengthExtra[i];
        for (int i = 0; i < 30; i++)
            bits += (size_t)dist[i] * (lens[286 + i] + kDistExtra[i]);
        w.Skip(bits);
        return;
    }
    uint16_t codes[286 + 30];
    Codes(lens, 286, codes);
    Codes(lens + 286, 30, codes + 286);
    const std::vector<Symbol>& sym = *s;
    for (size_t i = from; i < to; i++) {
        if (sym[i].dist == 0) {
            w.Put(codes[sym[i].value], lens[sym[i].value]);
            if (byteBits)
                byteBits->push_back(lens[sym[i].value]);
            continue;
        }
        int ls = t.length[sym[i].value], ds = t.dist[sym[i].dist];
        w.Put(codes[257 + ls], lens[257 + ls]);
        w.Put((uint32_t)(sym[i].value - kLengthBase[ls]), kLengthExtra[ls]);
        w.Put(codes[286 + ds], lens[286 + ds]);
        w.Put((uint32_t)(sym[i].dist - kDistBase[ds]), kDistExtra[ds]);
        if (byteBits) {
            float share = (float)(lens[257 + ls] + kLengthExtra[ls] + lens[286 + ds] + kDistExtra[ds]) / sym[i].value;
            byteBits->insert(byteBits->end(), sym[i].value, share);
        }
    }
    w.Put(codes[256], lens[256]);
}

void WriteBlock(const std::vector<Symbol>& s, size_t from, size_t to, bool last, BitWriter& w,
                std::vector<float>* byteBits = nullptr)
{
    uint32_t litlen[286], dist[30];
    Count(s, from, to, litlen, dist);
    WriteCounted(litlen, dist, &s, from, to, last, w, byteBits);
}

size_t BlockBits(const std::vector<Symbol>& s, size_t from, size_t to)
{
    BitWriter counter(nullptr);
    WriteBlock(s, from, to, false, counter);
    return counter.Bits();
}

// Symbol counts at evenly spaced points of a parse, so that the size of a block between
// any two of them costs no pass over its symbols.
class CountPoints {
public:
    CountPoints(const std::vector<Symbol>& s, size_t points)
    {
        step_ = std::max<size_t>(1, (s.size() + points - 1) / std::max<size_t>(points, 1));
        size_t n = (s.size() + step_ - 1) / step_ + 1;
        counts_.assign(n * kBins, 0);
        at_.resize(n);
        const SymbolTables& t = Tables();
        std::vector<uint32_t> run(kBins, 0);
        for (size_t k = 0; k < n; k++) {
            at_[k] = std::min(s.size(), k * step_);
            std::copy(run.begin(), run.end(), counts_.begin() + (long)(k * kBins));
            for (size_t i = at_[k]; i < std::min(s.size(), at_[k] + step_); i++) {
                if (s[i].dist == 0) {
                    run[s[i].value]++;
                } else {
                    run[257 + t.length[s[i].value]]++;
                    run[286 + t.dist[s[i].dist]]++;
                }
            }
        }
    }
    size_t Points() const { return at_.size(); }
    size_t At(size_t k) const { return at_[k]; }
    // Bits of one block from point a to point b.
    size_t Bits(size_t a, size_t b) const
    {
        uint32_t litlen[286], dist[30];
        const uint32_t* hi = &counts_[b * kBins];
        const uint32_t* lo = &counts_[a * kBins];
        for (int i = 0; i < 286; i++)
            litlen[i] = hi[i] - lo[i];
        for (int i = 0; i < 30; i++)
            dist[i] = hi[286 + i] - lo[286 + i];
        litlen[256] = 1;
        BitWriter counter(nullptr);
        WriteCounted(litlen, dist, nullptr, 0, 0, false, counter, nullptr);
        return counter.Bits();
    }

private:
    static const int kBins = 286 + 30;
    size_t step_;
    std::vector<size_t> at_;
    std::vector<uint32_t> counts_;
};

// Cuts the points [a, b) where the best single cut saves bits, recursively. The cut is
// looked for among evenly spaced points first, then among all points near the best of them.
void SplitAtPoints(const CountPoints& p, size_t a, size_t b, std::vector<size_t>& cuts)
{
    if (b - a < 2 || p.At(b) - p.At(a) < 2 * kSmallestBlock)
        return;
    size_t best = p.Bits(a, b), at = 0;
    auto tryCut = [&](size_t c) {
        size_t bits = p.Bits(a, c) + p.Bits(c, b);
        if (bits < best) {
            best = bits;
            at = c;
        }
    };
    const size_t kCoarse = 64;
    size_t stride = std::max<size_t>(1, (b - a) / kCoarse);
    for (size_t c = a + stride; c < b; c += stride)
        tryCut(c);
    if (stride > 1 && at) {
        size_t around = at;
        for (size_t c = std::max(a + 1, around - stride + 1); c < std::min(b, around + stride); c++)
            if (c != around)
                tryCut(c);
    }
    if (!at)
        return;
    SplitAtPoints(p, a, at, cuts);
    cuts.push_back(p.At(at));
    SplitAtPoints(p, at, b, cuts);
}

}  // namespace

void DeflateThoroughly(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::vector<float>* byteBits)
{
    // Positions are 32-bit and the parse holds several arrays of the input's length: beyond
    // this size zlib's own level 9 does the work, and each byte is charged the average.
    if (size > kLargestInput) {
        uLongf packed = compressBound((uLong)size);
        out.resize(packed);
        if (compress2(out.data(), &packed, data, (uLong)size, 9) != Z_OK)
            packed = 0;
        out.resize(packed);
        if (byteBits)
            byteBits->assign(size, size ? 8.0f * (float)packed / (float)size : 0.0f);
        return;
    }
    Matches m;
    FindMatches(data, size, m);
    std::vector<Symbol> best, parse;
    size_t bestBits = SIZE_MAX;
    Costs k = FirstCosts();
    for (int round = 0; round < kRounds; round++) {
        Parse(data, 0, size, m, k, parse);
        size_t bits = BlockBits(parse, 0, parse.size());
        if (bits < bestBits) {
            bestBits = bits;
            best = parse;
        }
        k = CostsOf(parse);
    }
    std::vector<size_t> cuts;
    CountPoints points(best, kSplitPoints);
    SplitAtPoints(points, 0, points.Points() - 1, cuts);
    cuts.push_back(best.size());

    // Each block parsed once more, priced by its own statistics.
    std::vector<Symbol> symbols, block;
    std::vector<size_t> ends;
    size_t from = 0, byte = 0;
    for (size_t c : cuts) {
        size_t begin = byte;
        for (size_t i = from; i < c; i++)
            byte += best[i].dist ? best[i].value : 1;
        std::vector<Symbol> kept(best.begin() + (long)from, best.begin() + (long)c);
        size_t keptBits = BlockBits(kept, 0, kept.size());
        for (int round = 0; round < kBlockRounds; round++) {
            Parse(data, begin, byte, m, CostsOf(round ? block : kept), block);
            size_t bits = BlockBits(block, 0, block.size());
            if (bits < keptBits) {
                keptBits = bits;
                kept = block;
            }
        }
        symbols.insert(symbols.end(), kept.begin(), kept.end());
        ends.push_back(symbols.size());
        from = c;
    }

    out.assign({0x78, 0xDA});
    BitWriter w(&out);
    if (byteBits) {
        byteBits->clear();
        byteBits->reserve(size);
    }
    from = 0;
    for (size_t e : ends) {
        WriteBlock(symbols, from, e, e == symbols.size(), w, byteBits);
        from = e;
    }
    w.Flush();
    uLong adler = adler32(0, nullptr, 0);
    for (size_t at = 0; at < size;) {
        uInt piece = (uInt)std::min<size_t>(size - at, 1u << 30);
        adler = adler32(adler, data + at, piece);
        at += piece;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back((uint8_t)(adler >> shift));
}

}  // namespace vputool
