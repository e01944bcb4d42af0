// The tray updater's settings file that every user may change: the access list the
// installation gives it, and what it refuses to touch.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "acl_test_support.h"
#include "fs_test_files.h"
#include "orlin/fs/shared_settings_file.h"

using namespace orlin;

namespace {

// The allowed-access entry of the list for the SID given as text, or 0 when none.
DWORD AllowedMask(PACL acl, const char* sidText) { return AceMask(acl, sidText); }

}  // namespace

TEST(FsSharedSettings, UsersMayModifyAndWhatWasAllowedStays)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)",
                                                                     SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL old = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &old, &defaulted));
    PACL updated = nullptr;
    ASSERT_EQ(0u, WithUsersModify(old, &updated));
    // Read, write, run and delete for the users: the system's "Modify", no more (no
    // change of rights or owner).
    const DWORD modify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
    EXPECT_EQ(modify, AllowedMask(updated, "BU") & modify);
    EXPECT_EQ(0u, AllowedMask(updated, "BU") & (WRITE_DAC | WRITE_OWNER));
    EXPECT_EQ((DWORD)FILE_ALL_ACCESS, AllowedMask(updated, "SY"));
    EXPECT_EQ((DWORD)FILE_ALL_ACCESS, AllowedMask(updated, "BA"));
    EXPECT_EQ(0u, AllowedMask(updated, "WD"));  // nobody else was given anything
    LocalFree(updated);
    LocalFree(sd);
}

TEST(FsSharedSettings, TheFileIsMadeWhenMissingAndAFolderInItsPlaceIsLeftAlone)
{
    FsScratch s("shared");
    vpu::SetupLog log;
    const std::string ini = s.Path("config.ini");
    EXPECT_EQ(0u, ShareSettingsFile(log, ini, true));
    EXPECT_TRUE(FsScratch::Exists(ini));
    EXPECT_EQ("", FsScratch::Read(ini));  // empty: every setting keeps its default
    EXPECT_TRUE(LogHasLine(log, "ShareSettingsFile: the users may modify '" + ini + "'"));

    // The settings already there stay as they are.
    s.Write("config.ini", "[Updates]\r\nUpdatePeriod=90\r\n");
    EXPECT_EQ(0u, ShareSettingsFile(log, ini, false));
    EXPECT_EQ("[Updates]\r\nUpdatePeriod=90\r\n", FsScratch::Read(ini));

    const std::string folder = s.Folder("other.ini");
    EXPECT_EQ((uint32_t)ERROR_BAD_PATHNAME, ShareSettingsFile(log, folder, true));
    EXPECT_TRUE(LogHasLine(log, "ERROR:ShareSettingsFile, '" + folder + "' is not a plain file; left alone"));
}
