#include <gtest/gtest.h>

#include <random>

#include "vpu/difference_script.h"

using namespace vpu;

namespace {

struct ScriptRun {
    bool ok;
    std::string out;
    std::vector<std::pair<int, uint32_t>> events;
};

ScriptRun Apply(const std::string& source, const std::vector<uint8_t>& script, size_t outLength)
{
    ScriptRun r;
    std::string out(outLength, '.');
    r.ok = ApplyDifferenceScript((const uint8_t*)source.data(), (uint32_t)source.size(), (uint8_t*)&out[0],
                                 (uint32_t)out.size(), script.data(), (uint32_t)script.size(),
                                 [&](int e, uint32_t v) { r.events.push_back({e, v}); });
    r.out = out;
    return r;
}

}  // namespace

TEST(VarNumber, SevenBitGroupsAtMostFiveBytes)
{
    struct {
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t value;
        int64_t used;
    } cases[] = {
        {{0x00}, true, 0, 1},
        {{0x7F}, true, 0x7F, 1},
        {{0x80, 0x01}, true, 0x80, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, 0xFFFFFFFF, 5},
        {{0x80, 0x80, 0x80, 0x80, 0x81, 0x05}, true, 0x10000000, 5},  // fifth byte ends it
        {{0x80, 0x80}, false, 0, 2},
        {{}, false, 0, 0},
    };
    for (auto& c : cases) {
        MemoryStream s;
        static const uint8_t empty = 0;
        s.Open(c.bytes.empty() ? &empty : c.bytes.data(), (uint32_t)c.bytes.size());
        uint32_t v = 0;
        ASSERT_EQ(c.ok, ReadVarNumber(s, v));
        if (c.ok) {
            EXPECT_EQ(c.value, v);
            EXPECT_EQ(c.used, s.Position());
        }
    }
    for (uint32_t v : {0u, 1u, 127u, 128u, 16383u, 16384u, 0x0FFFFFFFu, 0x10000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> b;
        AppendVarNumber(b, v);
        MemoryStream s(b.data(), (uint32_t)b.size());
        uint32_t back;
        ASSERT_TRUE(ReadVarNumber(s, back));
        EXPECT_EQ(v, back);
        EXPECT_EQ((int64_t)b.size(), s.Position());
    }
}

TEST(DifferenceScript, Commands)
{
    const std::string src = "0123456789";
    struct {
        const char* what;
        std::vector<uint8_t> script;
        size_t outLength;
        bool ok;
        std::string out;
    } cases[] = {
        {"end only", {0x00}, 0, true, ""},
        {"insert", {0x0C, 'a', 'b', 'c', 0x00}, 3, true, "abc"},
        {"copy", {0x0F, 0x00}, 3, true, "012"},
        {"skip forward 2, copy 1", {0x05, 0x02, 0x07, 0x00}, 2, true, "23"},  // source left at 3
        {"skip back", {0x13, 0x0A, 0x02, 0x00}, 6, true, "0123" "23"},
        {"skip back past the start", {0x07, 0x0E, 0x02, 0x00}, 4, false, "0..."},
        {"copy past the source end", {0x05, 0x08, 0x0F, 0x00}, 3, false, "8.."},
        {"skip forward past the end", {0x01, 0x0B, 0x00}, 0, false, ""},
        {"skip to the very end, copy nothing", {0x01, 0x0A, 0x04, 'z', 0x00}, 1, true, "z"},
        {"literal cut short", {0x10, 'a', 'b'}, 4, false, "...."},
        {"number cut short", {0x0F, 0x81}, 3, false, "012"},
        {"distance cut short", {0x05}, 1, false, "."},
        {"no end command", {0x0F}, 3, false, "012"},
        {"output cut off at the block end", {0x2B, 0x00}, 4, true, "0123"},
        {"empty script", {}, 0, false, ""},
        {"bytes after the end are ignored", {0x00, 0xFF}, 0, true, ""},
    };
    for (auto& c : cases) {
        ScriptRun r = Apply(src, c.script, c.outLength);
        EXPECT_EQ(c.ok, r.ok) << c.what;
        EXPECT_EQ(c.out, r.out) << c.what;
        // The streamed run gives the same verdict and, in order, the same bytes.
        std::string streamed;
        bool ok = StreamDifferenceScript((const uint8_t*)src.data(), (uint32_t)src.size(), (uint32_t)c.outLength,
                                         c.script.data(), (uint32_t)c.script.size(),
                                         [&](const uint8_t* d, uint32_t n) {
                                             streamed.append((const char*)d, n);
                                             return true;
                                         },
                                         DiffProgress());
        EXPECT_EQ(c.ok, ok) << c.what;
        EXPECT_EQ(c.out.substr(0, c.out.find('.')), streamed) << c.what;
        ASSERT_GE(r.events.size(), 2u) << c.what;
        EXPECT_EQ(std::make_pair(0, (uint32_t)c.script.size()), r.events.front()) << c.what;
        EXPECT_EQ(std::make_pair(2, 0u), r.events.back()) << c.what;
    }
}

TEST(DifferenceScript, StreamedOutputStopsWhenRefused)
{
    const std::string src = "0123456789";
    const std::vector<uint8_t> script = {0x0C, 'a', 'b', 'c', 0x0F, 0x00};  // "abc", then "012"
    int calls = 0;
    EXPECT_FALSE(StreamDifferenceScript((const uint8_t*)src.data(), 10, 6, script.data(), (uint32_t)script.size(),
                                        [&](const uint8_t*, uint32_t) { return ++calls < 1; }, DiffProgress()));
    EXPECT_EQ(1, calls);
}

TEST(DifferenceScript, EmptySourceAndOutput)
{
    // Empty copies from an empty source, and literals into no room at all.
    EXPECT_TRUE(Apply("", {0x03, 0x01, 0x00, 0x00}, 0).ok);
    EXPECT_TRUE(Apply("", {0x08, 'a', 'b', 0x00}, 0).ok);
    EXPECT_FALSE(Apply("", {0x07, 0x00}, 0).ok);
    EXPECT_TRUE(ApplyDifferenceScript(nullptr, 0, nullptr, 0, (const uint8_t*)"\x0C" "abc", 5, DiffProgress()));
}

TEST(DifferenceScript, ProgressAfterEveryCommandNumber)
{
    ScriptRun r = Apply("abcdef", {0x0B, 0x08, 'x', 'y', 0x00}, 4);
    ASSERT_TRUE(r.ok);
    std::vector<std::pair<int, uint32_t>> want = {{0, 5}, {1, 1}, {1, 2}, {1, 5}, {2, 0}};
    EXPECT_EQ(want, r.events);
}

TEST(DifferenceScript, WriterAndBuilderRoundTrip)
{
    DifferenceScriptWriter w;
    w.Copy(3);
    w.SkipForwardCopy(2, 2);
    w.Insert((const uint8_t*)"--", 2);
    w.SkipBackCopy(7, 3);
    w.End();
    ScriptRun r = Apply("0123456789", w.Bytes(), 10);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ("01256--012", r.out);
    uint64_t produced = 0;
    ASSERT_TRUE(MeasureDifferenceScript(10, w.Bytes().data(), (uint32_t)w.Bytes().size(), produced));
    EXPECT_EQ(10u, produced);
    EXPECT_FALSE(MeasureDifferenceScript(4, w.Bytes().data(), (uint32_t)w.Bytes().size(), produced));

    // Old content edited in several ways; the built script rebuilds the new one exactly.
    std::mt19937 rng(42);
    std::string old(200000, '\0');
    for (char& c : old)
        c = (char)(rng() % 64);
    struct {
        const char* what;
        std::string next;
    } edits[] = {
        {"same", old},
        {"empty", ""},
        {"from nothing", "brand new"},
        {"bytes changed", [&] { std::string s = old; for (size_t i = 0; i < s.size(); i += 997) s[i] ^= 0x40; return s; }()},
        {"blocks moved", old.substr(150000) + old.substr(0, 50000) + "inserted" + old.substr(50000, 100000)},
        {"block repeated", old.substr(0, 1000) + old.substr(0, 1000) + old.substr(500, 60000)},
    };
    for (auto& e : edits) {
        const std::string& src = std::string(e.what) == "from nothing" ? std::string() : old;
        std::vector<uint8_t> script = MakeDifferenceScript((const uint8_t*)src.data(), src.size(),
                                                           (const uint8_t*)e.next.data(), e.next.size());
        ScriptRun out = Apply(src, script, e.next.size());
        EXPECT_TRUE(out.ok) << e.what;
        EXPECT_TRUE(out.out == e.next) << e.what;
        if (e.next.size() > 1000) {
            EXPECT_LT(script.size(), e.next.size() / 10) << e.what;
        }
    }
}
