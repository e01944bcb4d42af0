// File queries: writability, empty folders, versions, free space, the copy retries.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "fs_test_files.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/file_version.h"

using namespace orlin;

TEST(FsQueries, FileWritableUnlessHeldWithoutSharing)
{
    FsScratch dir("writable");
    vpu::SetupLog log;
    EXPECT_TRUE(IsFileWritable(log, dir.Path("missing.dll")));

    const std::string file = dir.Write("locked.dll", "x");
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(IsFileWritable(log, file));  // the attributes are cleared first
    EXPECT_EQ(0u, GetFileAttributesA(file.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(log.Entries().empty());

    win32::File held;
    ASSERT_TRUE(held.OpenExisting(file, GENERIC_READ, 0));
    EXPECT_FALSE(IsFileWritable(log, file));
    char line[MAX_PATH + 64];
    snprintf(line, sizeof line, "File %s not writable. Error 0x%08x", file.c_str(), (unsigned)ERROR_SHARING_VIOLATION);
    ASSERT_EQ(1u, log.Entries().size());
    EXPECT_EQ(line, log.Entries()[0].text);
    EXPECT_EQ(vpu::LogNormal, log.Entries()[0].level);
    EXPECT_EQ(vpu::LogFile, log.Entries()[0].category);
}

TEST(FsQueries, FolderEmptyIgnoresDotEntries)
{
    FsScratch dir("empty");
    EXPECT_TRUE(IsFolderEmpty(dir.Dir() + "\\*.*"));
    EXPECT_TRUE(IsFolderEmpty(dir.Path("nothere\\*.*")));
    dir.Write("a.txt", "a");
    EXPECT_FALSE(IsFolderEmpty(dir.Dir() + "\\*.*"));
    EXPECT_TRUE(IsFolderEmpty(dir.Dir() + "\\*.vpu"));
}

TEST(FsQueries, CompareFileVersionsByFourNumbers)
{
    struct {
        uint32_t aMost, aLeast, bMost, bLeast;
        int expected;
    } cases[] = {
        {0x00010002, 0x00030004, 0x00010002, 0x0003000A, -1},  // 1.2.3.4 vs 1.2.3.10
        {0x00010002, 0x0003000A, 0x00010002, 0x00030004, 1},
        {0x00010002, 0x00030004, 0x00010002, 0x00030004, 0},
        {0x00020000, 0x00000000, 0x0001FFFF, 0xFFFFFFFF, 1},   // 2.0.0.0 vs 1.65535.65535.65535
        {0x0001000A, 0x00000000, 0x00010009, 0x00090009, 1},   // the second number decides
        {0x00010000, 0x00040000, 0x00010000, 0x00030009, 1},   // the third number decides
        {0x80000000, 0x00000000, 0x00010000, 0x00000000, 1},   // high numbers are not negative
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CompareFileVersions(c.aMost, c.aLeast, c.bMost, c.bLeast))
            << std::hex << c.aMost << "." << c.aLeast << " vs " << c.bMost << "." << c.bLeast;
}

TEST(FsQueries, FileVersionFromTheFixedBlockOnly)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    uint32_t most = 0, least = 0;
    // The test program carries the installer's version resource: 1.0.<build>.0.
    ASSERT_EQ(0u, GetFileVersion(self, true, most, least));
    EXPECT_EQ(0x00010000u, most);
    EXPECT_EQ((uint32_t)INSTALLER_BUILD << 16, least);
    most = least = 0;
    ASSERT_EQ(0u, GetFileVersion(self, false, most, least));
    EXPECT_EQ(0x00010000u, most);
    EXPECT_EQ((uint32_t)INSTALLER_BUILD << 16, least);

    // No version resource, a version resource without its fixed block, no file: an
    // error, and the halves are left alone.
    const std::string folder = TestProgramFolder();
    const std::string without[] = {folder + "\\..\\bin\\runexit.exe", folder + "\\fs_selfreg.dll",
                                   folder + "\\no-such-file.exe"};
    for (const std::string& path : without) {
        ASSERT_TRUE(FsScratch::Exists(path) || path.find("no-such") != std::string::npos) << path;
        most = least = 7;
        EXPECT_NE(0u, GetFileVersion(path, true, most, least)) << path;
        EXPECT_EQ(7u, most);
        EXPECT_EQ(7u, least);
    }
    EXPECT_EQ((uint32_t)ERROR_RESOURCE_TYPE_NOT_FOUND, GetFileVersion(folder + "\\fs_selfreg.dll", true, most, least));
}

TEST(FsQueries, FreeDiskSpaceOfAnUnqueryableDriveIsLargeAndLogged)
{
    vpu::SetupLog log;
    EXPECT_GT(GetFreeDiskSpace(log, "C:\\windows\\system32"), 0u);
    EXPECT_TRUE(log.Entries().empty());

    char drive = 0;
    for (char d = 'B'; d <= 'Y' && !drive; d++) {
        char root[] = {d, ':', '\\', 0};
        if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) drive = d;
    }
    ASSERT_NE(0, drive);
    const std::string path = std::string(1, drive) + ":\\Program Files\\x";
    EXPECT_EQ(0x80000000u, GetFreeDiskSpace(log, path));
    ASSERT_EQ(1u, log.Entries().size());
    EXPECT_TRUE(LogHasLineStarting(log, std::string("Error GetDiskFreeSpaceEx(") + drive + ":\\):0x"))
        << log.Entries()[0].text;
    EXPECT_EQ(vpu::LogVerbose, log.Entries()[0].level);
}

TEST(FsQueries, CopyRetriesTenTimesTwoHundredMillisecondsApart)
{
    FsScratch dir("copy");
    const std::string from = dir.Write("from.bin", "payload"), to = dir.Write("to.bin", "old");
    std::vector<uint32_t> pauses;
    auto record = [&](uint32_t ms) { pauses.push_back(ms); };

    EXPECT_EQ(0u, CopyFileWithRetry(from, to, record));
    EXPECT_EQ("payload", FsScratch::Read(to));
    EXPECT_TRUE(pauses.empty());

    // A destination held without sharing: ten tries, nine pauses, the last error.
    {
        win32::File held;
        ASSERT_TRUE(held.OpenExisting(to, GENERIC_READ, 0));
        EXPECT_EQ((uint32_t)ERROR_SHARING_VIOLATION, CopyFileWithRetry(from, to, record));
    }
    EXPECT_EQ(std::vector<uint32_t>(9, 200), pauses);

    // Let go during the third pause: the fourth try copies.
    pauses.clear();
    dir.Write("from.bin", "second");
    auto held = std::make_shared<win32::File>();
    ASSERT_TRUE(held->OpenExisting(to, GENERIC_READ, 0));
    EXPECT_EQ(0u, CopyFileWithRetry(from, to, [&](uint32_t ms) {
                  pauses.push_back(ms);
                  if (pauses.size() == 3) held->Close();
              }));
    EXPECT_EQ(3u, pauses.size());
    EXPECT_EQ("second", FsScratch::Read(to));
}
