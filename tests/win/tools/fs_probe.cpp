// Drives the file operations for the end-to-end tests, as the installer does at the end
// of a run, and prints its log and the outcome.
//   fs_probe.exe [replace SOURCE TARGET | replace-now SOURCE TARGET | delete PATH]...
//     each step through FileOps (at the next start when the file is in use, except for
//     replace-now), then the
//     hand-over to the system; prints "reboot=0|1 renames=N deletes=N" and exits with
//     the result of the hand-over.
//   fs_probe.exe register INSTALLFOLDER
//     writes the product's uninstall entry, its Start-menu shortcut and web-site
//     shortcut as the installer does for all users.
//   fs_probe.exe acl PATH
//     prints the file's access list as "dacl=<SDDL>".
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "orlin/config/system_info.h"
#include "orlin/driver/windows_registration.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/pending_replacements.h"
#include "orlin/fs/shortcuts.h"
#include "vpu/path_join.h"
#include "vpu/setup_log.h"

using namespace orlin;

static void PrintLog(const vpu::SetupLog& log)
{
    for (const vpu::LogEntry& e : log.Entries()) printf("log: %s\n", e.text.c_str());
}

static int Reboot(int argc, char** argv, const SystemInfo& sys)
{
    vpu::SetupLog log;
    PendingReplacements pending;
    bool needReboot = false;
    FileOps ops(log, pending, needReboot);
    uint32_t rc = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "replace") && i + 2 < argc) {
            rc = ops.filRenameOnReboot(argv[i + 1], argv[i + 2], true, false, true);
            i += 2;
        } else if (!strcmp(argv[i], "replace-now") && i + 2 < argc) {
            rc = ops.filRenameOnReboot(argv[i + 1], argv[i + 2], false, false, true);
            i += 2;
        } else if (!strcmp(argv[i], "delete") && i + 1 < argc) {
            rc = ops.filRenameOnReboot(argv[i + 1], "", true, false, true);
            i += 1;
        } else {
            printf("unknown step: %s\n", argv[i]);
            return 2;
        }
        if (rc) printf("step %d: 0x%08X\n", i, (unsigned)rc);
    }
    printf("reboot=%d renames=%u deletes=%u\n", needReboot ? 1 : 0, (unsigned)pending.Renames().size(),
           (unsigned)pending.Deletes().size());
    rc = pending.Commit(log, sys.IsNt(), {});
    PrintLog(log);
    printf("commit=0x%08X\n", (unsigned)rc);
    return (int)rc;
}

static int Register(const std::string& installFolder, const SystemInfo& sys)
{
    vpu::SetupLog log;
    PendingReplacements pending;
    bool needReboot = false;
    FileOps ops(log, pending, needReboot);
    UninstallEntryValues v;
    v.supportPage = "http://www.example.com/support";
    v.installFolder = installFolder;
    v.programFolder = installFolder;
    v.displayIcon = vpu::JoinPath(installFolder, "pellow.exe");
    v.vantryPath = vpu::JoinPath(installFolder, "Setup\\vantry.dll");
    WriteUninstallEntry(log, v);

    ShortcutTarget target;
    target.folder = installFolder;
    target.name = "pellow.exe";
    target.workingFolder = installFolder;
    target.iconFile = vpu::JoinPath(installFolder, "pellow.exe");
    CreateStartMenuShortcut(log, sys.IsNt(), kProductDisplayName, target, "Corvane PDA Edition Updater.lnk", true,
                            true);
    const std::string group = vpu::JoinPath(GetStartMenuFolder(true, true, sys.IsNt()), kProductDisplayName);
    uint32_t rc = WriteUrlShortcut(ops, vpu::JoinPath(group, "Corvane Web Site.url"), "http://www.example.com/",
                                   "http://www.example.com/");
    PrintLog(log);
    printf("group=%s\n", group.c_str());
    return (int)rc;
}

static int PrintAcl(const char* path)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                     nullptr, &sd);
    char* text = nullptr;
    if (rc == 0 && !ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                        &text, nullptr))
        rc = GetLastError();
    if (rc == 0) printf("dacl=%s\n", text);
    if (text) LocalFree(text);
    if (sd) LocalFree(sd);
    return (int)rc;
}

int main(int argc, char** argv)
{
    const SystemInfo sys = SystemInfo::Query();
    printf("nt=%d\n", sys.IsNt() ? 1 : 0);
    if (argc == 3 && !strcmp(argv[1], "register")) return Register(argv[2], sys);
    if (argc == 3 && !strcmp(argv[1], "acl")) return PrintAcl(argv[2]);
    return Reboot(argc, argv, sys);
}
