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

// An owned folder that is a link (DATA or the admin folder pointed elsewhere) is not
// entered: the files named like the product's in what it points to stay, and so does
// the link, named as kept.
TEST(FsOwnedFiles, AnOwnedFolderThatIsALinkIsNotEntered)
{
    FsScratch s("ownedlink");
    const std::string root = s.Folder("prod");
    const std::string elsewhere = s.Folder("elsewhere");
    const std::string theirPrc = s.Write("elsewhere\\corvane.prc", "theirs");
    const std::string theirIni = s.Write("elsewhere\\config.ini", "theirs");
    const std::string data = s.Path("prod\\DATA");
    ASSERT_TRUE(PlantFolderLink(data, elsewhere));
    s.Write("prod\\pellow.exe", "p");

    Ops o;
    EXPECT_EQ(0u, RemoveOwnedFiles(o.ops, root, {{data, {"corvane.prc", "config.ini"}}, {root, {"pellow.exe"}}}));
    EXPECT_EQ("theirs", FsScratch::Read(theirPrc));
    EXPECT_EQ("theirs", FsScratch::Read(theirIni));
    EXPECT_FALSE(FsScratch::Exists(s.Path("prod\\pellow.exe")));
    EXPECT_TRUE(FsScratch::Exists(data));
    EXPECT_TRUE(LogHasLine(o.log, "Kept folder not made by setup: " + data));

    // The folder removed from is itself the link (the Start menu group pointed elsewhere).
    const std::string theirLink = s.Write("elsewhere\\Updater.lnk", "theirs");
    const std::string group = s.Path("group");
    ASSERT_TRUE(PlantFolderLink(group, elsewhere));
    Ops g;
    RemoveOwnedFiles(g.ops, group, {{group, {"Updater.lnk", "*.prc"}}});
    EXPECT_EQ("theirs", FsScratch::Read(theirLink));
    EXPECT_EQ("theirs", FsScratch::Read(theirPrc));
    EXPECT_TRUE(FsScratch::Exists(group));
}

// The 8.3 name Windows gives an existing folder (the folder itself when it has none).
static std::string ShortName(const std::string& path)
{
    char out[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), out, sizeof out);
    return n > 0 && n < sizeof out ? std::string(out, n) : path;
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
        // Other spellings of the same folders.
        {std::string(windows) + ".\\Corvane", false},
        {std::string(windows) + " \\Corvane", false},
        {std::string(windows) + ". .\\Corvane", false},
        {"\\\\?\\" + std::string(windows) + "\\Corvane", false},
        {"\\\\.\\" + std::string(windows) + "\\Corvane", false},
        {"\\??\\" + std::string(windows) + "\\Corvane", false},
        {"//?/" + std::string(windows) + "/Corvane", false},
        {"C:\\Program Files.", false},
        {"C:\\Program Files \\", false},
        {ShortName("C:\\Program Files"), false},
        {s.Dir() + ".", false},
        {s.Dir() + ". ", false},
        {ShortName(s.Dir()), false},
        {"C:\\Data\\...", true},  // C:\Data itself, as Windows reads it
        {"\\\\.\\PhysicalDrive0", false},
        {"\\\\.\\COM1", false},
        {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\Corvane", false},
        {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\Corvane", false},
        {"\\\\?\\C:\\Data", true},
        {"C:\\Data.", true},
        {ShortName("C:\\Program Files") + "\\Tessel Software", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.accepted, InstallFolderFault(c.folder, rules).empty()) << c.folder << ": "
                                                                           << InstallFolderFault(c.folder, rules);
}

TEST(FsInstallFolder, CanonicalFormOfAFolder)
{
    FsScratch s("canonical");
    s.Folder("Long Folder Name");
    s.Write("Long Folder Name\\f.txt", "x");
    const std::string longName = s.Path("Long Folder Name");
    const std::string shortName = ShortName(longName);
    ASSERT_NE(longName, shortName);  // the scratch folder has a short name to test with
    const struct {
        std::string in, out;  // out empty: refused
    } cases[] = {
        {"C:\\Data", "C:\\Data"},
        {"C:/Data/x", "C:\\Data\\x"},
        {"C:\\Data.\\x. .", "C:\\Data\\x"},
        {"C:\\Data\\..\\Other", "C:\\Other"},
        {"\\\\?\\C:\\Data", "C:\\Data"},
        {"\\\\.\\C:\\Data", "C:\\Data"},
        {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
        {shortName + "\\not there yet", longName + "\\not there yet"},
        {shortName + "\\f.txt", longName + "\\f.txt"},
        {"\\\\.\\PhysicalDrive0", ""},
        {"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x", ""},
        {"C:\\Data\\ . \\x", ""},
    };
    for (const auto& c : cases) {
        std::string fault;
        EXPECT_EQ(c.out, CanonicalFolder(c.in, &fault)) << c.in;
        EXPECT_EQ(c.out.empty(), !fault.empty()) << c.in << ": " << fault;
    }
    EXPECT_TRUE(SameFolder(shortName + ".", longName));
    EXPECT_FALSE(SameFolder(longName + "2", longName));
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

// A folder that holds the product, reached through a link (the folder itself or its Setup
// folder): refused by this check on its own, not only by the install-folder check that
// the uninstall makes first.
TEST(FsInstallFolder, AProductFolderBehindALinkDoesNotHoldIt)
{
    FsScratch s("productlink");
    const std::string real = s.Folder("real");
    s.Folder("real\\Setup");
    s.Write("real\\Setup\\setup.ini", "[Groups]\r\nGroup1=av_pda_palm\r\n");
    ASSERT_EQ("", ProductFolderFault(real, "av_pda_palm"));
    const std::string link = s.Path("link");
    ASSERT_TRUE(PlantFolderLink(link, real));
    const std::string outer = s.Folder("outer");
    ASSERT_TRUE(PlantFolderLink(s.Path("outer\\Setup"), s.Path("real\\Setup")));
    for (const std::string& folder : {link, outer})
        EXPECT_NE("", ProductFolderFault(folder, "av_pda_palm")) << folder;
}

TEST(FsInstallFolder, OtherNamesOfTheWindowsFolderAreRefused)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    FolderRules rules;
    rules.windowsFolder = windows;
    // (A drive letter mapped onto it is planted end to end: Wine keeps drives as links in
    // the prefix, which DefineDosDevice does not make.)
    // Under Wine the Unix drive names every folder a second time.
    char prefix[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    if (n > 0 && n < sizeof prefix && prefix[0] == '/') {
        std::string unix = std::string("Z:") + prefix + "/drive_c/windows/Corvane";
        for (char& c : unix)
            if (c == '/') c = '\\';
        const FolderVerdict z = CheckFolder(unix, rules);
        EXPECT_EQ(FolderSystem, z.kind) << unix << ": " << z.fault;
    }
    // Shares, and a name whose character the ANSI code page could not hold (the installer
    // reads its command line without the best-fit mapping, so it arrives as "?").
    EXPECT_EQ(FolderNetwork, CheckFolder("\\\\localhost\\C$\\Corvane", rules).kind);
    EXPECT_EQ(FolderMalformed, CheckFolder("C:\\?x", rules).kind);
    EXPECT_EQ(FolderAllowed, CheckFolder("C:\\Data\\Corvane", rules).kind);
}
