#include <windows.h>

#include <gtest/gtest.h>

#include "config_test_fixture.h"
#include "orlin/config/profile_file.h"

TEST(ConfigProfile, NumbersReadLikeTheSystemAndKeepUnknownKeys)
{
    std::string dir = cfgtest::MakeScratch("profile");
    std::string path = dir + "\\a.ini";
    cfgtest::WriteFile(path, "[G]\r\nneg=-1\r\nplain=42\r\ntail=12abc\r\nempty=\r\nword=abc\r\nbig=99999999999\r\n"
                             "[Other]\r\nx=1\r\n");
    orlin::ProfileFile f(path);
    const struct { const char* key; int32_t value; } ints[] = {
        {"neg", -1}, {"plain", 42}, {"tail", 12}, {"empty", 7}, {"word", 7}, {"big", 7}, {"missing", 7},
    };
    for (const auto& c : ints) EXPECT_EQ(c.value, f.Int("G", c.key, 7)) << c.key;
    EXPECT_EQ(4000000000u, (f.WriteUnsigned("G", "u", 4000000000u), f.Unsigned("G", "u", 0)));
    EXPECT_TRUE(f.WriteText("G", "plain", "43"));
    EXPECT_EQ(43, f.Int("G", "plain", 0));
    EXPECT_EQ("1", f.Text("Other", "x"));
    EXPECT_EQ("dflt", f.Text("Other", "none", "dflt"));
    EXPECT_TRUE(orlin::FileExistsOrDenied(path));
    EXPECT_FALSE(orlin::FileExistsOrDenied(dir + "\\none.ini"));
    EXPECT_TRUE(orlin::MakeFolders(dir + "\\x\\y\\z"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir + "\\x\\y\\z").c_str()));
    cfgtest::RemoveTree(dir);
}
