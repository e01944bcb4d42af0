#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver_fake_context.h"
#include "orlin/driver/instance_lock.h"
#include "orlin/fs/staging_folder.h"
#include "vpu/path_join.h"

using namespace orlin;

TEST(DriverInstanceLock, SecondHolderIsRefused)
{
    EXPECT_EQ("Global\\qdx_pda_setup_mutex", InstanceMutexName(true));
    EXPECT_EQ("qdx_pda_setup_mutex", InstanceMutexName(false));

    char name[64];
    snprintf(name, sizeof name, "orlin_test_mutex_%lu", (unsigned long)GetCurrentProcessId());
    InstanceLock first, second;
    EXPECT_EQ(0u, first.Lock(name));
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(vpu::kAnotherInstance, second.Lock(name));
    EXPECT_FALSE(second.Held());
    first.Unlock();
    first.Unlock();  // nothing held: no effect
    EXPECT_EQ(0u, second.Lock(name));
}

namespace {

std::string FreshRoot()
{
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    char name[64];
    snprintf(name, sizeof name, "orlin_staging_test_%lu", (unsigned long)GetCurrentProcessId());
    std::string root = vpu::JoinPath(tmp, name);
    CreateDirectoryA(root.c_str(), nullptr);
    return root;
}

bool Exists(const std::string& p) { return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST(DriverStagingFolder, MakeRemovesStaleButKeepsFoldersInUse)
{
    std::string root = FreshRoot();
    // A stale folder of an earlier run, with a file inside.
    std::string stale = vpu::JoinPath(root, "_av_pdaI.tm~old000");
    CreateDirectoryA(stale.c_str(), nullptr);
    CreateDirectoryA(vpu::JoinPath(stale, "sub").c_str(), nullptr);
    FILE* f = fopen(vpu::JoinPath(stale, "sub\\x.vpu").c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("x", f);
    fclose(f);
    std::string other = vpu::JoinPath(root, "unrelated");
    CreateDirectoryA(other.c_str(), nullptr);

    vpu::SetupLog log;
    FakeContext a(&log), b(&log);
    PendingReplacements pending;
    bool needReboot = false;
    FileOps ops(log, pending, needReboot);
    StagingFolderGuard first(ops, true), second(ops, true);
    ASSERT_EQ(0u, first.Make(a, root));
    EXPECT_TRUE(first.Made());
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(other));
    EXPECT_EQ(first.Path(), a.stagingFolder);
    std::string leaf = first.Path().substr(root.size() + 1);
    EXPECT_EQ(0u, leaf.find("_av_pdaI.tm~"));
    EXPECT_EQ(18u, leaf.size());  // prefix and six characters

    // A letter and the last five digits of the thread number.
    char digits[8];
    snprintf(digits, sizeof digits, "%05lu", (unsigned long)(GetCurrentThreadId() % 100000));
    EXPECT_EQ(std::string("_av_pdaI.tm~a") + digits, leaf);

    // A second run keeps the first one's folder while it is held.
    ASSERT_EQ(0u, second.Make(b, root));
    EXPECT_EQ(std::string("_av_pdaI.tm~b") + digits, second.Path().substr(root.size() + 1));
    EXPECT_TRUE(Exists(first.Path()));

    // Once let go, the folder is stale for the next run.
    std::string firstPath = first.Path();
    first.Finish();
    RemoveStaleStagingFolders(ops, false, root);
    EXPECT_FALSE(Exists(firstPath));
    EXPECT_TRUE(Exists(second.Path()));

    second.Finish();
    RemoveStaleStagingFolders(ops, false, root);
    RemoveDirectoryA(other.c_str());
    EXPECT_TRUE(RemoveDirectoryA(root.c_str()));
    EXPECT_FALSE(needReboot);
    EXPECT_TRUE(pending.Deletes().empty());
}

TEST(DriverStagingFolder, ANameThatExistsInAnyFormIsLeftAlone)
{
    std::string root = FreshRoot();
    char digits[8];
    snprintf(digits, sizeof digits, "%05lu", (unsigned long)(GetCurrentThreadId() % 100000));
    // A file under the first name: not a folder of ours, not written to, not removed.
    const std::string planted = vpu::JoinPath(root, std::string("_av_pdaI.tm~a") + digits);
    FILE* f = fopen(planted.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("someone else's", f);
    fclose(f);

    vpu::SetupLog log;
    FakeContext ctx(&log);
    PendingReplacements pending;
    bool needReboot = false;
    FileOps ops(log, pending, needReboot);
    {
        StagingFolderGuard guard(ops, true);
        ASSERT_EQ(0u, guard.Make(ctx, root));
        EXPECT_EQ(std::string("_av_pdaI.tm~b") + digits, guard.Path().substr(root.size() + 1));
        guard.Finish();
        RemoveStaleStagingFolders(ops, false, root);
    }
    f = fopen(planted.c_str(), "rb");
    ASSERT_TRUE(f);
    char text[32] = {0};
    fread(text, 1, sizeof text - 1, f);
    fclose(f);
    EXPECT_STREQ("someone else's", text);
    DeleteFileA(planted.c_str());
    EXPECT_TRUE(RemoveDirectoryA(root.c_str()));
}

TEST(DriverStagingFolder, PrivateFolderKeepsOtherUsersOut)
{
    std::string root = FreshRoot();
    const std::string folder = vpu::JoinPath(root, "private");
    ASSERT_TRUE(MakePrivateFolder(folder));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ((DWORD)ERROR_SUCCESS, GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                          nullptr, nullptr, &dacl, nullptr, &sd));
    ASSERT_TRUE(dacl);
    // No entry for everyone, the users or the authenticated users: only the system, the
    // administrators and the user who made it. (A folder made plainly lets everyone read.)
    const char* others[] = {"S-1-1-0", "S-1-5-32-545", "S-1-5-11"};
    ASSERT_GT((unsigned)dacl->AceCount, 0u);
    for (DWORD i = 0; i < dacl->AceCount; i++) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, (void**)&ace));
        char* text = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidA(&ace->SidStart, &text));
        for (const char* other : others) EXPECT_STRNE(other, text);
        LocalFree(text);
    }
    LocalFree(sd);
    EXPECT_FALSE(MakePrivateFolder(folder)) << "made only when new";
    RemoveDirectoryA(folder.c_str());
    RemoveDirectoryA(root.c_str());
}
