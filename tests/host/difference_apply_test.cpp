#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dsa_test_signer.h"
#include "vpu/difference_apply.h"
#include "vpu/difference_package.h"
#include "vpu/full_package.h"
#include "vpu/result_codes.h"

using namespace vpu;
using namespace testing_support;

namespace {

struct Fixture {
    std::string oldPath = TempPath("pkg-1.vpu"), diffPath = TempPath("pkg-2-1.vpu"), newPath = TempPath("pkg-2.vpu");
    std::vector<uint8_t> oldContent, newContent;
    DifferenceHeader header;
    std::vector<uint8_t> script;

    Fixture()
    {
        std::mt19937 rng(5);
        for (int i = 0; i < 50000; i++)
            oldContent.push_back((uint8_t)(rng() % 20));
        newContent.assign(oldContent.begin() + 100, oldContent.end());
        newContent.insert(newContent.begin() + 3000, 77, 'N');
        // What the maker signs: the new full package file as written here.
        EXPECT_TRUE(WriteFullPackage(newPath, newContent.data(), newContent.size()));
        std::string sig = SignDigest(Md5FileRange(newPath, 0, 0));
        remove(newPath.c_str());
        memcpy(header.newSignature, sig.data(), 40);
        header.newContentLength = (uint32_t)newContent.size();
        script = MakeDifferenceScript(oldContent.data(), oldContent.size(), newContent.data(), newContent.size());
        EXPECT_TRUE(WriteFullPackage(oldPath, oldContent.data(), oldContent.size()));
        EXPECT_TRUE(SignFileBinary(oldPath));
    }
    void WriteDiff()
    {
        EXPECT_TRUE(WriteDifferencePackage(diffPath, header, script.data(), script.size()));
        EXPECT_TRUE(SignFileBinary(diffPath));
    }
    ~Fixture()
    {
        remove(oldPath.c_str());
        remove(diffPath.c_str());
        remove(newPath.c_str());
    }
    RebuildHooks Hooks(std::vector<std::string>* trace)
    {
        RebuildHooks h;
        h.key = &TestKey();
        h.script = [trace](int e, uint32_t) {
            if (e != 1)
                trace->push_back("script " + std::to_string(e));
        };
        h.saving = [trace](bool on) { trace->push_back(on ? "saving" : "saved"); };
        return h;
    }
};

bool Logged(const SetupLog& log, int level, const std::string& text)
{
    for (const LogEntry& e : log.Entries())
        if (e.level == level && e.category == LogPackage && e.text == text)
            return true;
    return false;
}

std::string Name(const std::string& path)
{
    return path.substr(path.find_last_of("/\\") + 1);
}

}  // namespace

TEST(RebuildFromDifference, RebuildsTheSignedNewPackage)
{
    Fixture f;
    f.WriteDiff();
    std::vector<std::string> trace;
    SetupLog log;
    ASSERT_EQ(0u, ApplyDifferenceFiles(log, f.oldPath, f.diffPath, f.newPath, f.Hooks(&trace)));
    std::vector<std::string> want = {"script 0", "script 2", "saving", "saved"};
    EXPECT_EQ(want, trace);
    std::vector<uint8_t> back;
    ASSERT_TRUE(LoadFullPackage(f.newPath, back));
    EXPECT_EQ(f.newContent, back);
    EXPECT_TRUE(VerifyFile(f.newPath, f.header.newSignature, SignatureSigned, TestKey()));
    EXPECT_FALSE(FileExists(f.oldPath));
    EXPECT_FALSE(FileExists(f.diffPath));
    EXPECT_TRUE(Logged(log, LogVerbose, "Diff ok, created: " + Name(f.newPath)));
}

TEST(RebuildFromDifference, EmptyResult)
{
    Fixture f;
    f.newContent.clear();
    ASSERT_TRUE(WriteFullPackage(f.newPath, nullptr, 0));
    std::string sig = SignDigest(Md5FileRange(f.newPath, 0, 0));
    memcpy(f.header.newSignature, sig.data(), 40);
    f.header.newContentLength = 0;
    f.script = {0x00};
    f.WriteDiff();
    RebuildHooks h;
    h.key = &TestKey();
    ASSERT_TRUE(RebuildFromDifference(f.oldPath, f.diffPath, f.newPath, h));
    std::vector<uint8_t> back(1);
    ASSERT_TRUE(LoadFullPackage(f.newPath, back));
    EXPECT_TRUE(back.empty());
}

TEST(RebuildFromDifference, FailuresKeepTheOldPackage)
{
    struct {
        const char* what;
        std::function<void(Fixture&)> spoil;
    } cases[] = {
        {"result does not match the carried signature", [](Fixture& f) { f.header.newSignature[5] ^= 1; }},
        {"script broken", [](Fixture& f) { f.script.pop_back(); }},
        {"declared length beyond what the script writes", [](Fixture& f) { f.header.newContentLength += 1; }},
        {"declared length huge", [](Fixture& f) { f.header.newContentLength = 0xFFFFFFF0u; }},
        {"declared length near 4 GiB that the script really writes",
         [](Fixture& f) {
             // The old content copied again and again: a short script for 4 GiB of output.
             const uint32_t n = (uint32_t)f.oldContent.size();
             f.header.newContentLength = 0xFFFFFF00u;
             DifferenceScriptWriter w;
             w.Copy(n);
             for (uint64_t out = n; out < f.header.newContentLength; out += n)
                 w.SkipBackCopy(n, n);
             w.End();
             f.script = w.Bytes();
         }},
        {"old package unsigned", [](Fixture& f) { WriteFullPackage(f.oldPath, f.oldContent.data(), f.oldContent.size()); }},
        {"old package from another version",
         [](Fixture& f) {
             f.oldContent[20000] ^= 1;  // a byte the script copies
             WriteFullPackage(f.oldPath, f.oldContent.data(), f.oldContent.size());
             SignFileBinary(f.oldPath);
         }},
    };
    for (auto& c : cases) {
        Fixture f;
        c.spoil(f);
        f.WriteDiff();
        SetupLog log;
        std::vector<std::string> trace;
        EXPECT_EQ(kBrokenPackage, ApplyDifferenceFiles(log, f.oldPath, f.diffPath, f.newPath, f.Hooks(&trace)))
            << c.what;
        EXPECT_TRUE(FileExists(f.oldPath)) << c.what;
        EXPECT_FALSE(FileExists(f.diffPath)) << c.what;
        EXPECT_TRUE(Logged(log, LogMinimal, "Diff bad: " + Name(f.diffPath))) << c.what;
        EXPECT_FALSE(VerifyFile(f.newPath, nullptr, SignatureSigned, TestKey())) << c.what;
    }
    Fixture f;  // no difference file at all
    SetupLog log;
    std::vector<std::string> trace;
    EXPECT_EQ(kBrokenPackage, ApplyDifferenceFiles(log, f.oldPath, f.diffPath, f.newPath, f.Hooks(&trace)));
    EXPECT_TRUE(FileExists(f.oldPath));
}
