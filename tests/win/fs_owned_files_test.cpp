// Removing only what the product owns, and the folder checks of install and uninstall.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fs_test_files.h"
#include "orlin/fs/install_folder.h"
#include "orlin/fs/owned_files.h"
#include "orlin/fs/pending_replacements.h"

using namespace orlin;

namespace {

struct Ops {
    vpu::SetupLog log;
    PendingReplacements pending;
    bool needReboot = false;
    FileOps ops{log, pending, needReboot};
};

}  // namespace

TEST(FsOwnedFiles, WildcardMatchesTheLongNameOnly)
{
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"setup.ini", "SETUP.INI", true},      {"setup.ini", "setup.ini.bak", false},
        {"orlin-*.vpu", "orlin-3.vpu", true},  {"orlin-*.vpu", "orlin-3.vpux", false},
        {"orlin-*.vpu", "orlin.vpu", false},   {"reboot*.txt", "reboot.txt", true},
        {"part-*.vpu", "part-a-b-3.vpu", true}, {"*.vpu", "x.vpu.stamp", false},
        {"a?c", "abc", true},                  {"a?c", "ac", false},
        {"*", "", true},                       {"", "x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.match, WildcardMatch(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST(FsOwnedFiles, RemovesOwnedFilesKeepsAndNamesTheRestAndEmptyFoldersGo)
{
    FsScratch s("owned");
    const std::string root = s.Folder("prod");
    const std::string setup = s.Folder("prod\\Setup"), data = s.Folder("prod\\DATA"), empty = s.Folder("prod\\DATA\\LOG");
    s.Write("prod\\pellow.exe", "p");
    s.Write("prod\\Setup\\setup.ini", "i");
    s.Write("prod\\Setup\\orlin-3.vpu", "v");
    s.Write("prod\\Setup\\orlin-3.vpu.stamp", "t");
    s.Write("prod\\DATA\\corvane.prc", "c");
    const std::string userData = s.Write("prod\\DATA\\my notes.txt", "mine");
    const std::string userVpu = s.Write("prod\\Setup\\mine.vpu", "mine");
    s.Folder("prod\\Photos");
    const std::string photo = s.Write("prod\\Photos\\a.jpg", "jpg");
    // A file the product owns by name, held open: it goes at the next start.
    const std::string held = s.Write("prod\\Instaide.dll", "i");

    std::vector<OwnedFolder> folders = {
        {setup, {"setup.ini", "orlin-*.vpu", "orlin-*.vpu.stamp"}},
        {empty, {}},
        {data, {"corvane.prc"}},
        {root, {"pellow.exe", "Instaide.dll"}},
    };
    Ops o;
    {
        win32::File lock;
        ASSERT_TRUE(lock.OpenExisting(held, GENERIC_READ, 0));
        EXPECT_EQ(0u, RemoveOwnedFiles(o.ops, root, folders));
    }
    for (const char* gone : {"prod\\pellow.exe", "prod\\Setup\\setup.ini", "prod\\Setup\\orlin-3.vpu",
                             "prod\\Setup\\orlin-3.vpu.stamp", "prod\\DATA\\corvane.prc", "prod\\DATA\\LOG"})
        EXPECT_FALSE(FsScratch::Exists(s.Path(gone))) << gone;
    EXPECT_EQ("mine", FsScratch::Read(userData));
    EXPECT_EQ("mine", FsScratch::Read(userVpu));  // and so its folder stays
    EXPECT_EQ("jpg", FsScratch::Read(photo));
    EXPECT_TRUE(LogHasLine(o.log, "Kept file not installed by setup: " + userData));
    EXPECT_TRUE(LogHasLine(o.log, "Kept file not installed by setup: " + userVpu));
    EXPECT_TRUE(LogHasLine(o.log, "Kept file not installed by setup: " + photo));
    EXPECT_TRUE(LogHasLine(o.log, "Kept folder not made by setup: " + s.Path("prod\\Photos")));
    // The held file is on its way out, not kept; its folder stays until then.
    EXPECT_TRUE(o.needReboot);
    EXPECT_TRUE(o.pending.IsPending(held));
    EXPECT_FALSE(LogHasLine(o.log, "Kept file not installed by setup: " + held));
    EXPECT_TRUE(FsScratch::Exists(root));
    EXPECT_FALSE(o.pending.IsPending(root));  // the user's files stay in it
}

TEST(FsOwnedFiles, FoldersLeftWithOnlyFilesInUseGoAtTheNextStartAfterThem)
{
    FsScratch s("leaving");
    const std::string root = s.Folder("prod"), setup = s.Folder("prod\\Setup");
    const std::string held = s.Write("prod\\Setup\\orlin.exe", "o");
    const std::string vendor = s.Dir();  // stands for the vendor's folder above the product
    std::vector<OwnedFolder> folders = {{setup, {"orlin.exe", "setup.ini"}}, {root, {}}};
    Ops o;
    {
        win32::File lock;
        ASSERT_TRUE(lock.OpenExisting(held, GENERIC_READ, 0));
        EXPECT_EQ(0u, RemoveOwnedFiles(o.ops, root, folders));
    }
    EXPECT_TRUE(o.pending.IsPending(held));
    EXPECT_TRUE(o.pending.IsPending(setup));
    EXPECT_TRUE(o.pending.IsPending(root));
    EXPECT_TRUE(LogHasLine(o.log, "Folder removed at the next start: " + setup));
    EXPECT_FALSE(o.pending.IsPending(vendor));  // not on the list: never touched

    // A file scheduled later in the run (the restart marker) still goes before the folders.
    const std::string marker = s.Write("prod\\Setup\\reboot.txt", "r");
    o.pending.Schedule(marker);
    o.pending.FoldersLast();
    const std::vector<std::string> order = o.pending.Deletes();
    ASSERT_EQ(4u, order.size());
    EXPECT_EQ(ShortPath(held), order[0]);
    EXPECT_EQ(ShortPath(marker), order[1]);
    EXPECT_EQ(ShortPath(setup), order[2]);  // deepest folder first
    EXPECT_EQ(ShortPath(root), order[3]);
}

TEST(FsInstallFolder, FoldersThatCannotHoldAnInstallation)
{
    FsScratch s("rules");
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    FolderRules rules;
    rules.windowsFolder = windows;
    rules.programFilesFolder = "C:\\Program Files";
    rules.systemTempFolder = "C:\\windows\\temp";
    rules.userTempFolder = s.Dir() + "\\";
    rules.stagingFolder = s.Dir() + "\\_av_pdaI.tm~a00001";
    const struct {
        std::string folder;
        bool accepted;
    } cases[] = {
        {"C:\\Program Files\\Tessel Software\\Corvane PDA Edition", true},
        {"C:\\Data", true},
        {s.Dir() + "\\below the user's temp", true},
        {"", false},
        {"C:\\", false},
        {"C:", false},
        {"c:/", false},
        {"\\\\server\\share", false},
        {"Corvane", false},
        {"\\Corvane", false},
        {"C:Corvane", false},
        {"C:\\Data\\..\\windows", false},
        {"C:\\Data\\.\\x", false},
        {"C:\\Data\\\\x", false},
        {"C:\\Data:stream", false},
        {std::string(windows), false},
        {std::string(windows) + "\\", false},
        {std::string(windows) + "\\system32\\Corvane", false},
        {"C:\\PROGRAM FILES\\", false},
        {"C:\\windows\\temp", false},
        {s.Dir(), false},
        {rules.stagingFolder, false},
        {rules.stagingFolder + "\\Corvane", false},
        {"Q:\\Corvane", false},
        {"C:\\" + std::string(260, 'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.accepted, InstallFolderFault(c.folder, rules).empty()) << c.folder << ": "
                                                                           << InstallFolderFault(c.folder, rules);
}

TEST(FsInstallFolder, OnlyAFolderWhoseSetupIniNamesTheProductHoldsIt)
{
    FsScratch s("product");
    const struct {
        const char* ini;  // null: no setup.ini
        bool holds;
    } cases[] = {
        {nullptr, false},
        {"[Common]\r\nGUID=x\r\n", false},
        {"[Groups]\r\nGroup1=other_product\r\n", false},
        {"[Parts]\r\npart.program=prg_av_pda_palmx-5\r\n", false},
        {"[Groups]\r\nGroup1=AV_PDA_PALM\r\n", true},
        {"[Groups]\r\nGroup1=other\r\nGroup2=av_pda_palm\r\n", true},
        {"[Parts]\r\npart.program=prg_av_pda_palm-5\r\n", true},
        {"[Parts]\r\npart.setup=setup_av_pda_palm-3\r\n", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = s.Folder("f" + std::to_string(n));
        s.Folder("f" + std::to_string(n) + "\\Setup");
        if (c.ini) s.Write("f" + std::to_string(n) + "\\Setup\\setup.ini", c.ini);
        EXPECT_EQ(c.holds, ProductFolderFault(folder, "av_pda_palm").empty()) << (c.ini ? c.ini : "(none)");
        n++;
    }
    EXPECT_FALSE(ProductFolderFault(s.Path("missing"), "av_pda_palm").empty());
}
