#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fs_test_files.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/pending_replacements.h"
#include "vpu/path_join.h"
#include "win32/file.h"

using namespace orlin;

namespace {

std::string ScratchFolder(const char* tag)
{
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    char name[96];
    snprintf(name, sizeof name, "orlin_fs_%s_%lu", tag, (unsigned long)GetCurrentProcessId());
    std::string dir = vpu::JoinPath(tmp, name);
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

void Write(const std::string& path, const std::string& text)
{
    win32::File f;
    ASSERT_TRUE(f.CreateAlways(path)) << path;
    ASSERT_TRUE(f.WriteAll(text.data(), text.size()));
}

// The shared readers of the file-system tests.
auto* const Read = &FsScratch::Read;
auto* const Exists = &FsScratch::Exists;

struct Ops {
    vpu::SetupLog log;
    PendingReplacements pending;
    bool needReboot = false;
    FileOps ops{log, pending, needReboot};

    bool Logged(const std::string& text) const { return LogHasLine(log, text); }
};

}  // namespace

TEST(FsPaths, PathRootAndFolderTree)
{
    struct {
        const char* path;
        const char* root;
    } roots[] = {
        {"C:\\Program Files\\x", "C:\\"},
        {"\\\\server\\share\\dir\\file", "\\\\server\\share\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\server", "\\\\server\\"},
        {"D:", "D:\\"},
    };
    for (const auto& c : roots) EXPECT_EQ(c.root, PathRoot(c.path)) << c.path;

    EXPECT_EQ(87u, CreateFolderTree("nobackslash"));
    EXPECT_EQ(87u, CreateFolderTree(""));
    std::string dir = ScratchFolder("tree");
    std::string deep = vpu::JoinPath(dir, "b\\c");
    EXPECT_EQ(0u, CreateFolderTree(deep));
    EXPECT_TRUE(Exists(deep));
    EXPECT_EQ(0u, CreateFolderTree(deep));  // already there
    RemoveDirectoryA(deep.c_str());
    RemoveDirectoryA(vpu::JoinPath(dir, "b").c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(FsReplace, FreeFileMovesAtOnceAndLockedFileWaitsForRestart)
{
    std::string dir = ScratchFolder("replace");
    std::string target = vpu::JoinPath(dir, "target.dll"), fresh = vpu::JoinPath(dir, "fresh.tmp");

    // Not in use: moved at once, nothing scheduled.
    Ops free;
    Write(target, "old");
    Write(fresh, "new");
    EXPECT_EQ(0u, free.ops.filRenameOnReboot(fresh, target, true, false, true));
    EXPECT_EQ("new", Read(target));
    EXPECT_FALSE(Exists(fresh));
    EXPECT_FALSE(free.needReboot);
    EXPECT_TRUE(free.pending.Renames().empty());
    EXPECT_TRUE(free.Logged("Direct move of file: " + target));

    // In use without sharing: without bOnReboot the failure is the result; with it the
    // new file waits beside the target under a temporary name.
    Write(fresh, "newer");
    {
        win32::File held;
        ASSERT_TRUE(held.OpenExisting(target, GENERIC_READ, 0));
        Ops noReboot;
        EXPECT_NE(0u, noReboot.ops.filRenameOnReboot(fresh, target, false, false, true));
        EXPECT_TRUE(noReboot.pending.Renames().empty());
        EXPECT_TRUE(Exists(fresh));

        Ops locked;
        EXPECT_EQ(0u, locked.ops.filRenameOnReboot(fresh, target, true, false, true));
        EXPECT_TRUE(locked.needReboot);
        ASSERT_EQ(1u, locked.pending.Renames().size());
        const PendingReplacements::Rename& r = locked.pending.Renames()[0];
        EXPECT_TRUE(locked.pending.IsPending(target));
        EXPECT_EQ("newer", Read(r.existing));
        EXPECT_FALSE(Exists(fresh));
        EXPECT_TRUE(locked.Logged("Reboot set by filRenameOnReboot(" + fresh + "," + target + ")"));
        DeleteFileA(r.existing.c_str());
    }
    EXPECT_EQ("new", Read(target));
    DeleteFileA(target.c_str());
    EXPECT_EQ(2u, Ops().ops.filRenameOnReboot(target, "", true, false, false));  // gone
    RemoveDirectoryA(dir.c_str());
}

TEST(FsRemoveTree, RemovesFilesAndFoldersAndSchedulesWhatIsInUse)
{
    std::string dir = ScratchFolder("rmtree");
    std::string tree = vpu::JoinPath(dir, "tree");
    CreateFolderTree(vpu::JoinPath(tree, "sub"));
    Write(vpu::JoinPath(tree, "a.txt"), "a");
    Write(vpu::JoinPath(tree, "sub\\b.txt"), "b");
    SetFileAttributesA(vpu::JoinPath(tree, "a.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    {
        win32::File held;
        ASSERT_TRUE(held.OpenExisting(vpu::JoinPath(tree, "sub\\b.txt"), GENERIC_READ, 0));
        Ops now;
        EXPECT_NE(0u, now.ops.RemoveTree(tree, "*.*", true, false));
        EXPECT_FALSE(now.needReboot);
        EXPECT_FALSE(Exists(vpu::JoinPath(tree, "a.txt")));

        Ops later;
        EXPECT_NE(0u, later.ops.RemoveTree(tree, "*.*", true, true));  // the folder stays
        EXPECT_TRUE(later.needReboot);
        ASSERT_EQ(1u, later.pending.Deletes().size());
        EXPECT_TRUE(later.pending.IsPending(vpu::JoinPath(tree, "sub\\b.txt")));
    }
    Ops last;
    EXPECT_EQ(0u, last.ops.RemoveTree(tree, "*.*", true, false));
    EXPECT_FALSE(Exists(tree));
    RemoveDirectoryA(dir.c_str());
}

TEST(FsPending, CommitDropsDeletesThatAreReplacedOrKept)
{
    std::string dir = ScratchFolder("pending");
    std::string a = vpu::JoinPath(dir, "a.dll"), b = vpu::JoinPath(dir, "b.ovr"), c = vpu::JoinPath(dir, "c.txt");
    for (const std::string& p : {a, b, c}) Write(p, "x");
    PendingReplacements pending;
    pending.Schedule(c, a);
    pending.Schedule(a);  // the rename replaces it anyway
    pending.Schedule(b);  // kept by the caller
    pending.Schedule(c);
    pending.DropRedundantDeletes({b});
    ASSERT_EQ(1u, pending.Deletes().size());
    EXPECT_EQ(ShortPath(c), pending.Deletes()[0]);
    EXPECT_EQ(1u, pending.Renames().size());
    for (const std::string& p : {a, b, c}) DeleteFileA(p.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(FsPending, InsertIniLineKeepsTheGroupInScheduledOrder)
{
    struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "\r\n[rename]\r\nnul=C:\\x\r\n"},
        {"[Other]\r\nA=1\r\n", "[other]\r\na=1\r\n\r\n[rename]\r\nnul=C:\\x\r\n"},
        {"[RENAME]\r\nC:\\old=C:\\new\r\n", "[rename]\r\nnul=C:\\x\r\nc:\\old=c:\\new\r\n"},
        {"[rename]", "[rename]\r\nnul=C:\\x\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.after, InsertIniLineText(c.before, "[rename]", "nul=C:\\x\r\n")) << c.before;

    // The line keeps its case; the rest of the file is lower-cased. Lines far longer than any fixed slack still fit: the buffer grows with the text.
    std::string dir = ScratchFolder("wininit");
    std::string ini = vpu::JoinPath(dir, "WININIT.INI");
    std::string longLine = "nul=c:\\" + std::string(1500, 'x') + "\r\n";
    for (int i = 0; i < 3; i++) EXPECT_EQ(0u, InsertIniLine(ini, "[rename]", longLine));
    EXPECT_TRUE(Read(ini) == "\r\n[rename]\r\n" + longLine + longLine + longLine);
    DeleteFileA(ini.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(FsReplace, AMoveThatFailsLeavesTheOldFileInPlace)
{
    std::string dir = ScratchFolder("replace_fail");
    std::string target = vpu::JoinPath(dir, "target.dll"), fresh = vpu::JoinPath(dir, "fresh.tmp");
    Write(target, "old");
    Write(fresh, "new");
    {
        // The new file cannot be moved while it is held: the target must not be lost
        // on the way (a delete first and a failing move would lose it).
        win32::File held;
        ASSERT_TRUE(held.OpenExisting(fresh, GENERIC_READ, 0));
        Ops now;
        EXPECT_NE(0u, now.ops.filRenameOnReboot(fresh, target, false, false, true));
        EXPECT_EQ("old", Read(target));
        EXPECT_TRUE(now.Logged("Error direct moving file: " + target));
    }
    // A target held open: with a restart allowed the new file waits for it, the old
    // one stays in place until then.
    {
        win32::File held;
        ASSERT_TRUE(held.OpenExisting(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE));
        Ops later;
        EXPECT_EQ(0u, later.ops.filRenameOnReboot(fresh, target, true, false, true));
        EXPECT_EQ("old", Read(target));
        ASSERT_EQ(1u, later.pending.Renames().size());
        EXPECT_EQ("new", Read(later.pending.Renames()[0].existing));
        DeleteFileA(later.pending.Renames()[0].existing.c_str());
    }
    DeleteFileA(target.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(FsPending, LongNamesCompareInOneForm)
{
    std::string dir = ScratchFolder("pending_long");
    std::string target = vpu::JoinPath(dir, "a rather long library name.dll");
    std::string first = vpu::JoinPath(dir, "first new file.tmp"), second = vpu::JoinPath(dir, "second new file.tmp");
    for (const std::string& p : {target, first, second}) Write(p, "x");
    ASSERT_NE(ShortPath(target), ShortFolderLongName(target)) << "the system gives no short names here";

    // The first scheduled replacement of a file wins, whatever form its path is given in.
    PendingReplacements pending;
    pending.Schedule(first, target);
    EXPECT_TRUE(pending.IsPending(target));
    EXPECT_TRUE(pending.IsPending(ShortPath(target)));
    // A delete of the same file (stored in its short form) is dropped: the rename replaces it.
    pending.Schedule(target);
    pending.DropRedundantDeletes({});
    EXPECT_TRUE(pending.Deletes().empty());
    for (const std::string& p : {target, first, second}) DeleteFileA(p.c_str());
    RemoveDirectoryA(dir.c_str());
}
