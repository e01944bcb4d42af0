#include "tools/vputool/delta_encoder.h"

#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

#include "tools/vputool/tests/test_files.h"
#include "vpu/difference_script.h"

namespace vputool {
namespace {

std::vector<uint8_t> Cat(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t to)
{
    return std::vector<uint8_t>(v.begin() + from, v.begin() + to);
}

// Size after zlib's level 9, used to compare a script with the plain target on equal terms.
size_t Deflated(const std::vector<uint8_t>& v)
{
    uLongf n = compressBound(v.size());
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, v.data(), v.size(), 9);
    return n;
}

struct Case {
    const char* name;
    std::vector<uint8_t> source, target;
    size_t maxScript;  // upper bound of the uncompressed script; 0 = no bound
};

// Every script goes through the installer's interpreter; the bounds catch an encoder that
// falls back to literals where a copy was plainly there to take.
TEST(DeltaEncoder, ScriptsRebuildTheTargetCompactly)
{
    std::vector<uint8_t> a = NoiseBytes(100000, 1), b = NoiseBytes(3000, 2);
    std::vector<uint8_t> prog = ProgramLikeBytes(200000, 3, 0);
    std::vector<Case> cases = {
        {"both empty", {}, {}, 1},
        {"empty source", {}, b, 3010},
        {"empty target", a, {}, 1},
        {"identical", a, a, 12},
        {"block inserted in the middle", a, Cat({Slice(a, 0, 50000), b, Slice(a, 50000, 100000)}), 3040},
        {"block deleted", a, Cat({Slice(a, 0, 30000), Slice(a, 40000, 100000)}), 24},
        {"halves swapped (copy backwards)", a, Cat({Slice(a, 50000, 100000), Slice(a, 0, 50000)}), 24},
        {"one byte changed", a, [&] { auto t = a; t[777] ^= 0x5A; return t; }(), 24},
        {"source repeated twice", b, Cat({b, b}), 24},
        {"unrelated data", a, b, 3010},
        {"runs of one byte", std::vector<uint8_t>(70000, 0), std::vector<uint8_t>(90000, 0), 24},
        {"tail appended", prog, Cat({prog, b}), 3030},
    };
    // The chosen script, and the optimal parse's own even where the greedy one is smaller.
    DeltaTuning optimalOnly;
    optimalOnly.passes = 2;
    optimalOnly.keepGreedy = false;
    for (const DeltaTuning& tuning : {DeltaTuning(), optimalOnly}) {
        for (const Case& c : cases) {
            std::string name = std::string(c.name) + (tuning.keepGreedy ? "" : " (optimal parse)");
            std::vector<uint8_t> script = EncodeDifferenceScript(c.source.data(), c.source.size(), c.target.data(),
                                                                 c.target.size(), tuning);
            std::vector<uint8_t> out(c.target.size());
            ASSERT_TRUE(vpu::ApplyDifferenceScript(c.source.data(), (uint32_t)c.source.size(), out.data(),
                                                   (uint32_t)out.size(), script.data(), (uint32_t)script.size(),
                                                   nullptr))
                << name;
            EXPECT_EQ(out, c.target) << name;
            EXPECT_EQ(0, script.back()) << name;
            if (c.maxScript) {
                EXPECT_LE(script.size(), c.maxScript) << name;
            }
        }
    }
}

// A rebuilt program: code inserted near the start moves the rest, and the addresses that
// point across the insertion change every few hundred bytes.
TEST(DeltaEncoder, RebuiltProgramCostsFarLessThanItsOwnCompression)
{
    std::vector<uint8_t> oldProg = ProgramLikeBytes(300000, 9, 0);
    std::vector<uint8_t> newProg = oldProg;
    // Steps are 200 to 296 bytes long: 3000 % 97 is 90, so the second change is at 3290. Adding
    // 0x40 may wrap around within the byte.
    for (size_t at = 3000; at + 4 < newProg.size(); at += 200 + at % 97)
        newProg[at] += 0x40;
    // Done after the changes, so from offset 1000 on everything moves by 400 bytes. The inserted
    // bytes also occur in the old program and can be copied from there.
    newProg.insert(newProg.begin() + 1000, oldProg.begin() + 5000, oldProg.begin() + 5400);
    std::vector<uint8_t> script = EncodeDifferenceScript(oldProg.data(), oldProg.size(), newProg.data(),
                                                         newProg.size());
    std::vector<uint8_t> out(newProg.size());
    ASSERT_TRUE(vpu::ApplyDifferenceScript(oldProg.data(), (uint32_t)oldProg.size(), out.data(),
                                           (uint32_t)out.size(), script.data(), (uint32_t)script.size(), nullptr));
    EXPECT_EQ(out, newProg);
    // The compressed script must stay below a quarter of the compressed new program.
    EXPECT_LT(Deflated(script) * 4, Deflated(newProg));
}

}  // namespace
}  // namespace vputool
