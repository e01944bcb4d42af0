#include "tools/vputool/suffix_array.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tools/vputool/tests/test_files.h"

namespace vputool {
namespace {

std::vector<int32_t> NaiveSuffixArray(const std::vector<uint8_t>& s)
{
    std::vector<int32_t> sa(s.size());
    for (size_t i = 0; i < s.size(); i++)
        sa[i] = (int32_t)i;
    std::sort(sa.begin(), sa.end(), [&](int32_t a, int32_t b) {
        return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
    });
    return sa;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Small alphabets and long runs make the LMS names repeat and the recursion go deep.
std::vector<uint8_t> Alphabet(size_t size, uint32_t seed, int letters)
{
    std::vector<uint8_t> v = NoiseBytes(size, seed);
    for (uint8_t& b : v)
        b = (uint8_t)('a' + b % letters);
    return v;
}

TEST(SuffixArray, MatchesNaiveSort)
{
    std::vector<std::vector<uint8_t>> texts = {
        {},
        Bytes("a"),
        Bytes("banana"),
        Bytes("mississippi"),
        Bytes("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
        Bytes("abababababababababababababababab"),
        std::vector<uint8_t>(300, 0),
        std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 0, 1, 255},
        Alphabet(2000, 1, 2),
        Alphabet(3000, 2, 3),
        NoiseBytes(4000, 3),
        ProgramLikeBytes(5000, 4, 0),
    };
    for (size_t i = 0; i < texts.size(); i++)
        EXPECT_EQ(BuildSuffixArray(texts[i].data(), texts[i].size()), NaiveSuffixArray(texts[i])) << "text " << i;
}

TEST(SuffixArray, LongestMatchEqualsBruteForce)
{
    std::vector<uint8_t> data = Alphabet(3000, 5, 3);
    SuffixMatcher m(data.data(), data.size());
    for (uint32_t seed = 0; seed < 200; seed++) {
        std::vector<uint8_t> needle = Alphabet(1 + seed % 40, 100 + seed, 3);
        if (seed % 3 == 0) {  // a real piece of the data, sometimes running to its end
            size_t at = (seed * 37) % data.size();
            needle.assign(data.begin() + at, data.begin() + std::min(data.size(), at + 50));
        }
        size_t best = 0;
        for (size_t p = 0; p < data.size(); p++)
            best = std::max(best, MatchLength(data.data() + p, needle.data(),
                                              std::min(data.size() - p, needle.size())));
        size_t pos, rank;
        size_t len = m.Longest(needle.data(), needle.size(), &pos, &rank);
        ASSERT_EQ(len, best) << "seed " << seed;
        ASSERT_EQ(m.SuffixAt(rank), pos);
        ASSERT_LE(pos + len, data.size());
        ASSERT_EQ(0, memcmp(data.data() + pos, needle.data(), len));
    }
    size_t pos, rank;
    SuffixMatcher empty(nullptr, 0);
    EXPECT_EQ(0u, empty.Longest(data.data(), 10, &pos, &rank));
}

TEST(SuffixArray, ClosestOccurrenceIsChosen)
{
    // "needle" at 100, 5000 and 9000 in noise; each near point picks its own.
    std::vector<uint8_t> data = NoiseBytes(10000, 7);
    const std::string word = "needle-in-noise";
    for (size_t at : {100, 5000, 9000})
        std::copy(word.begin(), word.end(), data.begin() + at);
    SuffixMatcher m(data.data(), data.size());
    size_t pos, rank;
    ASSERT_EQ(word.size(), m.Longest((const uint8_t*)word.data(), word.size(), &pos, &rank));
    struct {
        size_t near, expected;
    } cases[] = {{0, 100}, {4000, 5000}, {6999, 5000}, {7100, 9000}, {20000, 9000}};
    for (auto& c : cases)
        EXPECT_EQ(c.expected, m.Closest((const uint8_t*)word.data(), word.size(), rank, c.near, 8)) << c.near;
    // A scan of 0 keeps the occurrence the search found.
    EXPECT_EQ(pos, m.Closest((const uint8_t*)word.data(), word.size(), rank, 0, 0));
}

}  // namespace
}  // namespace vputool
