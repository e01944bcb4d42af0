#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fake_context.h"
#include "orlin/driver/push_request.h"

using namespace orlin;

TEST(DriverPushRequest, Parse)
{
    const std::string sig(80, 'a');
    struct { std::string text; bool ok; const char* name; uint32_t version; } cases[] = {
        {"av_pda_palm-1F-" + sig, true, "av_pda_palm", 0x1F},
        {"x-4-" + std::string(40, '0') + std::string(40, 'F'), true, "x", 4},
        {"x-4-" + std::string(79, 'a') + "g", false, "", 0},        // not hexadecimal
        {"x-4+" + sig, false, "", 0},                               // no dash before the signature
        {"x4-" + sig, false, "", 0},                                // no version
        {"-4-" + sig, false, "", 0},                                // no name
        {std::string(64, 'n') + "-4-" + sig, false, "", 0},         // name too long
        {std::string(63, 'n') + "-4-" + sig, true, "", 4},
        {"x-4g-" + sig, false, "", 0},
        {"x-123456789-" + sig, false, "", 0},                       // more than 32 bits
        {"x-" + sig, false, "", 0},                                 // too short
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        PushRequest r;
        EXPECT_EQ(c.ok, ParsePushRequest(c.text, &r)) << c.text;
        if (c.ok) {
            if (c.name[0]) {
                EXPECT_EQ(c.name, r.name);
            }
            EXPECT_EQ(c.version, r.version);
            EXPECT_EQ(c.text.substr(0, c.text.size() - 81), r.signedData);
            EXPECT_EQ(40u, r.signature.size());
        }
    }
    PushRequest r;
    ASSERT_TRUE(ParsePushRequest("x-4-" + std::string(40, '0') + std::string(40, 'F'), &r));
    EXPECT_EQ(0x00, r.signature[0]);
    EXPECT_EQ(0xFF, r.signature[39]);
}

// The version in a package file name: the hexadecimal digits right after name + "-", up
// to the first other character, at most 32 bits.
TEST(DriverPushRequest, PackageFileVersion)
{
    struct { const char* file; bool ok; uint32_t version; } cases[] = {
        {"big-9000000a.vpu", true, 0x9000000A},
        {"big-ffffffff.vpu", true, 0xFFFFFFFF},
        {"big-5-4.vpu", true, 5},           // a difference file gives its target version
        {"big-1F.vpu", true, 0x1F},
        {"BIG-7.VPU", true, 7},             // the system matches names without regard to case
        {"big-0x1F.vpu", true, 0},          // reading stops at the "x"
        {"big-x.vpu", false, 0},
        {"big-.vpu", false, 0},
        {"big--5.vpu", false, 0},
        {"big- 5.vpu", false, 0},
        {"big-+5.vpu", false, 0},
        {"big-123456789.vpu", false, 0},    // more than 32 bits
        {"big-5.vpu.bak", false, 0},
        {"bigger-5.vpu", false, 0},
        {"big5.vpu", false, 0},
        {"big-5", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t v = 0xDEAD;
        EXPECT_EQ(c.ok, ReadPackageFileVersion(c.file, "big", &v)) << c.file;
        if (c.ok)
            EXPECT_EQ(c.version, v) << c.file;
    }
}

TEST(DriverPushRequest, HighestPackageVersionInAFolder)
{
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string dir = std::string(tmp) + "orlin_hpv_test";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\big-fffffff0.vpu").c_str(), nullptr);  // a folder is no package
    vpu::SetupLog log;
    FakeContext ctx(&log);
    // The highest version is returned as its 32 bits; -1 when there is none.
    struct { std::vector<const char*> files; int32_t highest; } cases[] = {
        {{}, -1},
        {{"big-x.vpu", "big-.vpu"}, -1},
        {{"big-5.vpu", "big-7-5.vpu", "big-6.vpu"}, 7},
        {{"big-5.vpu", "big-9000000a.vpu"}, (int32_t)0x9000000A},  // not cut or wrapped
        {{"big-5.vpu", "big-100000006.vpu"}, 5},
    };
    for (const auto& c : cases) {
        for (const char* f : c.files)
            CloseHandle(CreateFileA((dir + "\\" + f).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        EXPECT_EQ(c.highest, HighestPackageVersion(dir, "big")) << c.files.size();
        for (const char* f : c.files)
            DeleteFileA((dir + "\\" + f).c_str());
    }
    RemoveDirectoryA((dir + "\\big-fffffff0.vpu").c_str());
    RemoveDirectoryA(dir.c_str());
}

// A local version at or above 0x80000000 still compares as the number in its file name.
TEST(DriverPushRequest, NewerThanLocal)
{
    struct { int32_t local; uint32_t pushed; bool newer; } cases[] = {
        {-1, 0, true}, {5, 5, false}, {5, 6, true}, {6, 5, false},
        {(int32_t)0x9000000A, 5, false}, {(int32_t)0x9000000A, 0x9000000B, true}, {5, 0x9000000A, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.newer, IsNewerThanLocal(c.local, c.pushed)) << c.local << " " << c.pushed;
}

// The name becomes part of the file names searched in the setup folder.
TEST(DriverPushRequest, NameThatLeadsOutOfTheFolderIsRefused)
{
    vpu::SetupLog log;
    FakeContext ctx(&log);
    ctx.pushRequest = "..\\x-5-" + std::string(80, 'a');
    EXPECT_EQ(0u, CheckPushRequest(ctx));
    EXPECT_FALSE(ctx.somethingDone);
    EXPECT_TRUE(LogHasLine(log, "ERROR:CheckPushRequest, package name '..\\x' refused: it holds a path separator, a "
                            "drive colon or \"..\""));
}
