#include "tools/vputool/deflate_encoder.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "tools/vputool/tests/test_files.h"

namespace vputool {
namespace {

std::vector<uint8_t> Level9(const std::vector<uint8_t>& v)
{
    uLongf n = compressBound(v.size());
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, v.data(), v.size(), 9);
    out.resize(n);
    return out;
}

struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool compressible;  // then it must not lose to zlib's level 9
};

// zlib's own uncompress must read every stream back, as the installer does; the cases
// reach the edges of the format: no data, one byte, runs longer than the longest match,
// matches exactly at the window's far end, several blocks of differing statistics.
TEST(DeflateEncoder, ZlibReadsBackEveryStream)
{
    std::vector<uint8_t> noise = NoiseBytes(50000, 7);
    std::vector<uint8_t> farRepeat = NoiseBytes(32768, 8);
    farRepeat.insert(farRepeat.end(), farRepeat.begin(), farRepeat.begin() + 300);
    std::vector<uint8_t> text;
    for (int i = 0; text.size() < 200000; i++) {
        std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the log, value " +
                           std::to_string(i % 37) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    std::vector<uint8_t> mixed = ProgramLikeBytes(120000, 3, 0);
    mixed.insert(mixed.end(), text.begin(), text.begin() + 60000);
    mixed.insert(mixed.end(), 70000, 0);
    // Byte counts in a Fibonacci series, shuffled: the plain Huffman code of such counts is
    // deeper than deflate's 15 bits, so the lengths must be limited.
    std::vector<uint8_t> skewed;
    for (uint32_t b = 0, f0 = 1, f1 = 1; b < 26; b++, f1 += f0, f0 = f1 - f0)
        skewed.insert(skewed.end(), f0, (uint8_t)(b * 9));
    for (size_t i = skewed.size() - 1, r = 12345; i > 0; i--) {
        r = r * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(skewed[i], skewed[(r >> 33) % (i + 1)]);
    }
    std::vector<Case> cases = {
        {"empty", {}, false},
        {"one byte", {0x42}, false},
        {"two symbols", {1, 2, 1, 2, 1, 2, 1}, false},
        {"zeros", std::vector<uint8_t>(100000, 0), true},
        {"noise", noise, false},
        {"repeat at the window's end", farRepeat, false},
        {"text", text, true},
        {"program, text and zeros", mixed, true},
        {"Fibonacci byte counts", skewed, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> packed;
        DeflateThoroughly(c.data.data(), c.data.size(), packed);
        std::vector<uint8_t> back(c.data.size() + 1);
        uLongf n = back.size();
        ASSERT_EQ(Z_OK, uncompress(back.data(), &n, packed.data(), packed.size())) << c.name;
        back.resize(n);
        EXPECT_EQ(c.data, back) << c.name;
        if (c.compressible) {
            EXPECT_LE(packed.size(), Level9(c.data).size()) << c.name;
        }
    }
}

}  // namespace
}  // namespace vputool
