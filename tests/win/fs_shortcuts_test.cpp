// Start-menu entries: shell links and Internet shortcuts written and read back, the
// Start-menu folders, and the removal of a group.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "fs_test_files.h"
#include "orlin/fs/shortcuts.h"
#include "win32/com.h"

using namespace orlin;

namespace {

struct LinkContents {
    std::string path, arguments, workingFolder, iconFile, description;
    int iconIndex = -1;
};

bool ReadLink(const std::string& linkPath, LinkContents& out)
{
    win32::ComScope com;
    win32::ComPtr<IShellLinkA> link;
    win32::ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.OutVoid())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid())))
        return false;
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
    if (FAILED(file->Load(wide, STGM_READ))) return false;
    char buf[MAX_PATH];
    link->GetPath(buf, sizeof buf, nullptr, SLGP_RAWPATH);
    out.path = buf;
    link->GetArguments(buf, sizeof buf);
    out.arguments = buf;
    link->GetWorkingDirectory(buf, sizeof buf);
    out.workingFolder = buf;
    link->GetIconLocation(buf, sizeof buf, &out.iconIndex);
    out.iconFile = buf;
    link->GetDescription(buf, sizeof buf);
    out.description = buf;
    return true;
}

std::string Profile(const std::string& file, const char* group, const char* key)
{
    char buf[512];
    GetPrivateProfileStringA(group, key, "<none>", buf, sizeof buf, file.c_str());
    return buf;
}

}  // namespace

TEST(FsShortcuts, StartMenuFoldersFromShellFolders)
{
    // Outside the NT family there are no common folders: the user's are used.
    EXPECT_EQ(GetStartMenuFolder(false, true, true), GetStartMenuFolder(true, true, false));
    EXPECT_EQ(GetStartMenuFolder(false, false, true), GetStartMenuFolder(true, false, false));
    for (bool allUsers : {false, true}) {
        const std::string programs = GetStartMenuFolder(allUsers, true, true);
        const std::string menu = GetStartMenuFolder(allUsers, false, true);
        ASSERT_FALSE(menu.empty());
        EXPECT_EQ(menu + "\\Programs", programs);
    }
    EXPECT_NE(GetStartMenuFolder(true, true, true), GetStartMenuFolder(false, true, true));
}

TEST(FsShortcuts, ShellLinkWrittenAndReadBack)
{
    FsScratch dir("lnk");
    vpu::SetupLog log;
    ShortcutTarget target;
    target.folder = dir.Folder("Program Files");
    target.name = "pellow.exe";
    target.arguments = "/init";
    target.workingFolder = target.folder;
    target.iconFile = target.folder + "\\pellow.exe";
    target.description = "Updater";
    dir.Write("Program Files\\pellow.exe", "MZ");

    // The link's folder is made first, two levels of it.
    const std::string link = dir.Path("Menu\\Group A\\Updater.lnk");
    EXPECT_EQ(0u, CreateShortcut(log, target, link));
    LinkContents read;
    ASSERT_TRUE(ReadLink(link, read));
    EXPECT_EQ(target.folder + "\\pellow.exe", read.path);
    EXPECT_EQ("/init", read.arguments);
    EXPECT_EQ(target.folder, read.workingFolder);
    EXPECT_EQ(target.iconFile, read.iconFile);
    EXPECT_EQ(0, read.iconIndex);
    EXPECT_EQ("Updater", read.description);
    EXPECT_TRUE(LogHasLine(log, "Shortcut for pellow.exe installed in " + dir.Path("Menu\\Group A")));

    // A link that cannot be saved (its name is a folder) is only logged.
    vpu::SetupLog failed;
    dir.Folder("Menu\\Group A\\Taken.lnk");
    EXPECT_EQ(0u, CreateShortcut(failed, target, dir.Path("Menu\\Group A\\Taken.lnk")));
    EXPECT_TRUE(LogHasLineStarting(failed, "Shortcut for pellow.exe NOT installed in " + dir.Path("Menu\\Group A") +
                                            ", error code: 0x"));
    EXPECT_EQ(vpu::LogMinimal, failed.Entries().back().level);
}

TEST(FsShortcuts, StartMenuGroupMadeAndRemoved)
{
    FsScratch dir("group");
    vpu::SetupLog log;
    PendingReplacements pending;
    bool reboot = false;
    FileOps ops(log, pending, reboot);
    ShortcutTarget target;
    target.folder = dir.Dir();
    target.name = "pellow.exe";
    target.workingFolder = dir.Dir();
    target.iconFile = dir.Path("pellow.exe");

    const std::string group = "Orlin Test Group " + std::to_string(GetCurrentProcessId());
    const std::string folder = GetStartMenuFolder(false, true, true) + "\\" + group;
    EXPECT_EQ(0u, CreateStartMenuShortcut(log, true, group, target, "Updater.lnk", false, true));
    EXPECT_TRUE(FsScratch::Exists(folder + "\\Updater.lnk"));
    EXPECT_EQ(0u, WriteUrlShortcut(ops, folder + "\\Web Site.url", "http://a.example/", "http://a.example/"));

    EXPECT_EQ(0u, RemoveStartMenuGroup(ops, true, group, false, true));
    EXPECT_FALSE(FsScratch::Exists(folder));
    EXPECT_FALSE(reboot);
    // An empty group never reaches the menu folder itself.
    EXPECT_EQ((uint32_t)ERROR_INVALID_PARAMETER, RemoveStartMenuGroup(ops, true, "", false, true));
    EXPECT_EQ((uint32_t)ERROR_INVALID_PARAMETER, RemoveStartMenuGroup(ops, true, "\\", false, true));
}

TEST(FsShortcuts, InternetShortcutReplacesTheFile)
{
    FsScratch dir("url");
    vpu::SetupLog log;
    PendingReplacements pending;
    bool reboot = false;
    FileOps ops(log, pending, reboot);

    const std::string file = dir.Path("Corvane Web Site.url");
    EXPECT_EQ(0u, WriteUrlShortcut(ops, file, "http://www.example.com/", "http://www.example.com/pda"));
    EXPECT_EQ("[DEFAULT]\r\nBASEURL=http://www.example.com/\r\n[InternetShortcut]\r\nURL=http://www.example.com/pda\r\n",
              FsScratch::Read(file));

    // An old file, read-only and with other keys, is deleted before the new one is written.
    dir.Write("Corvane Web Site.url", "[InternetShortcut]\r\nURL=http://old/\r\nIconIndex=3\r\n");
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(0u, WriteUrlShortcut(ops, file, "http://new/", "http://new/x"));
    EXPECT_EQ("http://new/", Profile(file, "DEFAULT", "BASEURL"));
    EXPECT_EQ("http://new/x", Profile(file, "InternetShortcut", "URL"));
    EXPECT_EQ("<none>", Profile(file, "InternetShortcut", "IconIndex"));

    // A folder that does not exist: the failure is the result and logged.
    EXPECT_NE(0u, WriteUrlShortcut(ops, dir.Path("none\\x.url"), "a", "b"));
    EXPECT_TRUE(LogHasLineStarting(log, "ERROR:WriteUrlShortcut, " + dir.Path("none\\x.url")));
}

TEST(FsShortcuts, OverLongShellFolderIsRefusedNotCut)
{
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &k));
    char saved[1024];
    DWORD size = sizeof saved;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "Programs", nullptr, nullptr, (BYTE*)saved, &size));
    // Cut to the path limit this would name "C:\aaa...a", another folder.
    const std::string tooLong = "C:\\" + std::string(300, 'a');
    RegSetValueExA(k, "Programs", 0, REG_SZ, (const BYTE*)tooLong.c_str(), (DWORD)tooLong.size() + 1);
    const std::string got = GetStartMenuFolder(false, true, true);
    RegSetValueExA(k, "Programs", 0, REG_SZ, (const BYTE*)saved, size);
    RegCloseKey(k);
    EXPECT_EQ("", got);
    EXPECT_FALSE(GetStartMenuFolder(false, true, true).empty());
}
