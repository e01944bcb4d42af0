// The temporary name beside a target is fixed, so that what a stopped run left there is
// replaced by the next run instead of piling up.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "orlin/fs/file_ops.h"

TEST(FsTempBeside, FixedNameRemovesWhatAStoppedRunLeft)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string target = std::string(temp) + "fs-beside-" + std::to_string(GetCurrentProcessId()) + ".dll";
    const std::string stale = target + ".tmp";
    FILE* f = fopen(stale.c_str(), "wb");
    ASSERT_TRUE(f != nullptr);
    fputs("half written", f);
    fclose(f);
    SetFileAttributesA(stale.c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_EQ(stale, orlin::FixedTempBeside(target));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(stale.c_str()));
    // Nothing there: the same name, nothing else made.
    EXPECT_EQ(stale, orlin::FixedTempBeside(target));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(stale.c_str()));
}
