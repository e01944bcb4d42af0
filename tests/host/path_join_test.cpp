/*
 * Checks joining a folder and a name with a backslash, and stripping backslashes from the end of a
 * path.
 */
#include <gtest/gtest.h>

#include "vpu/path_join.h"

TEST(PathJoin, Join)
{
    // A separator is added only when neither side brings one. When both do, both stay, and an
    // empty side adds none.
    struct { const char* folder; const char* name; const char* out; } cases[] = {
        {"", "a.txt", "a.txt"}, {"C:\\x", "", "C:\\x"}, {"", "", ""},
        {"C:\\x", "a.txt", "C:\\x\\a.txt"}, {"C:\\x\\", "a.txt", "C:\\x\\a.txt"},
        {"C:\\x", "\\a.txt", "C:\\x\\a.txt"}, {"C:\\x\\", "\\a.txt", "C:\\x\\\\a.txt"},
        {"C:\\x", "Setup\\admin", "C:\\x\\Setup\\admin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, vpu::JoinPath(c.folder, c.name)) << c.folder << " + " << c.name;
}

TEST(PathJoin, StripTrailingBackslashes)
{
    // A lone backslash is stripped too, leaving an empty string.
    struct { const char* in; const char* out; } cases[] = {
        {"C:\\x\\\\", "C:\\x"}, {"C:\\x", "C:\\x"}, {"\\", ""}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, vpu::StripTrailingBackslashes(c.in));
}
