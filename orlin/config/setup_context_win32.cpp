// Windows layer of the setup context: construction from the system, the product key,
// strings in a chosen language, and the settings stores (registry, setup.ini, admin.ini).
#include <windows.h>
#include <rpc.h>

#include "orlin/config/setup_context_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "installed/product_key.h"
#include "orlin/config/installer_build.h"
#include "orlin/config/operations.h"
#include "orlin/config/password_store.h"
#include "orlin/config/path_macros.h"
#include "orlin/config/profile_file.h"
#include "orlin/config/registry.h"
#include "orlin/config/string_resource.h"
#include "vpu/product_code.h"
#include "vpu/product_files.h"


namespace orlin {

const char* const SetupContextWin32::kDefaultInstallFolder = "%PRGFILES%\\Tessel Software\\Corvane PDA Edition";

namespace {


}  // namespace

std::string MakeGuidText()
{
    UUID u;
    RPC_STATUS rc = UuidCreate(&u);
    if (rc != RPC_S_OK && rc != RPC_S_UUID_LOCAL_ONLY) return "00000000-0000-0000-0000-000000000000";
    char buf[40];
    snprintf(buf, sizeof buf, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", (unsigned long)u.Data1,
             (unsigned)u.Data2, (unsigned)u.Data3, u.Data4[0], u.Data4[1], u.Data4[2], u.Data4[3], u.Data4[4],
             u.Data4[5], u.Data4[6], u.Data4[7]);
    return buf;
}

// The low ten bits of a language id name the language and the rest the regional variant, so
// variants fold into one id. 0x0C07 gives 7 and becomes 0x0407; 0x0809 gives 9, matches no case
// and falls to 0x0409.
uint16_t InitialLanguage(uint16_t userDefault)
{
    switch (userDefault & 0x3FF) {
    case 5: return 0x0405;
    case 7: return 0x0407;
    case 10: return 0x040A;
    case 12: return 0x040C;
    case 14: return 0x040E;
    case 16: return 0x0410;
    case 17: return 0x0411;
    case 18: return 0x0412;
    case 19: return 0x0413;
    case 21: return 0x0415;
    case 22: return 0x0416;
    case 25: return 0x0419;
    case 26: return 0x081A;
    case 27: return 0x041B;
    default: return 0x0409;
    }
}

SetupContextWin32::SetupContextWin32(const ContextStores& stores) : SetupContext(stores)
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that fills the buffer was cut, and a failed call returns 0; both leave self empty,
    // and programFolder with it.
    std::string self(path, n < MAX_PATH ? n : 0);
    size_t slash = self.rfind('\\');
    programFolder = slash == std::string::npos ? std::string() : self.substr(0, slash);
    system_ = SystemInfo::Query();
    language = InitialLanguage(GetUserDefaultLangID());
    // Inside a constructor this call resolves to this class's own ExpandPath, even while a
    // SetupContextPDA is being built.
    installFolder = ExpandPath(kDefaultInstallFolder);
    // A provisional value: LoadSettings prefers the GUID stored in setup.ini, and SaveSetupIni
    // writes the one in use back, so later runs keep it.
    guid = MakeGuidText();
}

SetupContextWin32::~SetupContextWin32() {}

std::string SetupContextWin32::ProductKey() const
{
    return installed::ProductKey(oemId);
}

void SetupContextWin32::ReadOldVersion()
{
    uint32_t v = 0;
    oldVersion = reg::ReadDword(Log(), HKEY_LOCAL_MACHINE, ProductKey(), "SetupVersion", v, false) ? (int32_t)v : -1;
    Log().AddFormat(vpu::LogMinimal, vpu::LogGeneral, "Old version: %lx (%ld)", (unsigned long)oldVersion, (long)oldVersion);
}

std::string SetupContextWin32::ExpandPath(const std::string& path, const char* name)
{
    return SetupContext::ExpandPath(ExpandSystemMacros(path), name);
}

int SetupContextWin32::LoadString(unsigned id, char* buffer, int size, uint16_t lang)
{
    std::string text;
    HMODULE module = resourceModule_ ? (HMODULE)resourceModule_ : GetModuleHandleA(nullptr);
    if (buffer && size > 0 && LoadStringResource(module, id, lang ? lang : language, text)) {
        // Cuts the text to leave room for the terminator: with size 8, a 20-byte text gives n = 7
        // and the zero goes to buffer[7].
        size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
        memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return 1;
}

void SetupContextWin32::ReadNetworkGroup(const ProfileFile& file, const char* group)
{
    logVerbosity = file.Int(group, "LogVerbosity", logVerbosity);
    if (stores_.network) stores_.network->ReadGroup(file, group, Log());
}

void SetupContextWin32::WriteNetworkGroup(const ProfileFile& file, const char* group)
{
    if (stores_.network) stores_.network->WriteGroup(file, group, Log());
}

void SetupContextWin32::ReadComponentGroups(const ProfileFile& file, const char* group)
{
    if (stores_.parts) stores_.parts->ReadComponentGroups(file, group);
}

// Without a part manager an empty Group1 is written, so that the entry does not keep a component
// from an earlier run.
void SetupContextWin32::WriteComponentGroups(const ProfileFile& file, const char* group)
{
    if (stores_.parts)
        stores_.parts->WriteComponentGroups(file, group);
    else
        file.WriteText(group, "Group1", "");  // no component selected
}

void SetupContextWin32::LoadSettings()
{
    vpu::SetupLog& log = Log();
    std::string key = ProductKey();
    std::string value;
    if (reg::Exists(HKEY_LOCAL_MACHINE, key, "Corvane4ProgramPath") &&
        reg::ReadText(log, HKEY_LOCAL_MACHINE, key, "Corvane4ProgramPath", value))
        reg::WriteText(log, HKEY_LOCAL_MACHINE, key, "Corvane4ProgramFolder", value);
    value.clear();
    if (reg::ReadText(log, HKEY_LOCAL_MACHINE, key, "Corvane4ProgramFolder", value) && !value.empty()) {
        installFolder = value;
        registeredFolder = value;
    }
    value.clear();
    if (reg::ReadText(log, HKEY_LOCAL_MACHINE, key, "Product", value) && !value.empty()) product = value;

    ProfileFile ini(ExpandPath("%SETUPPATH%", vpu::kSetupIniFile));
    downloadSpeed = ini.Int("DownloadSettings", "Speed", downloadSpeed / 1000);
    wininetTimeout = ini.Int("DownloadSettings", "WininetTimeout", 60);
    std::string storedGuid = ini.Text("Common", "GUID", guid);
    // An empty "GUID=" is no identifier: the one made at start is kept (and stored).
    if (!storedGuid.empty()) guid = storedGuid;
    ReadNetworkGroup(ini, "Common");
    ReadComponentGroups(ini, "Groups");
    if (stores_.parts) stores_.parts->LoadPartStates(ini);
    lastCheckTime = ini.Unsigned("Info", "LastCheckTime", 0);
    if (ini.Int("BufferLog", "Enable", 0) != 0) {
        // A plain file name in the setup folder: a name holding a path or a drive would
        // let setup.ini point the log at any file.
        std::string name = ini.Text("BufferLog", "FileName", "SetupDbg.log");
        if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos)
            log.AddFormat(vpu::LogMinimal, vpu::LogIni,
                          "ERROR:LoadSettings, [BufferLog] FileName '%s' is not a plain file name, no debug log",
                          name.c_str());
        else
            log.EnableBufferedFile(ExpandPath("%SETUPPATH%", name.c_str()), ini.Int("BufferLog", "Verbosity", 3),
                                   ini.Int("BufferLog", "Limit", 1));
    }
}

void SetupContextWin32::SaveSettings()
{
    SaveRegistryValues();
    SaveSetupIni();
}

void SetupContextWin32::SaveRegistryValues()
{
    if (operation == OpGetPackages || !stores_.parts) return;
    if (!stores_.parts->SetupOrProgramSelected()) return;
    vpu::SetupLog& log = Log();
    HKEY root = HKEY_LOCAL_MACHINE;
    std::string key = ProductKey();
    reg::WriteText(log, root, key, "Label", "Aug2004");
    reg::WriteText(log, root, key, "Corvane4DataFolder", ExpandPath("%RWPATH%"));
    reg::WriteText(log, root, key, "Corvane4SkinFolder", ExpandPath("%RWPATH%", "Skin"));
    reg::WriteText(log, root, key, "Version", "1.0");
    reg::WriteText(log, root, key, "VersionShort", "1.0");
    reg::WriteDword(log, root, key, "SetupVersion", (uint32_t)kInstallerBuild);
    reg::WriteText(log, root, key, "Corvane4ProgramFolder", installFolder, false);
    reg::WriteText(log, root, key, "Product", vpu::kProductCode, false);
    if (operation == OpInstall) {
        reg::WriteDword(log, root, key, "OSPlatform", system_.platform, false);
        reg::WriteDword(log, root, key, "OSVersion", system_.major * 65536 + system_.minor, false);
    }
}

void SetupContextWin32::SaveSetupIni()
{
    vpu::SetupLog& log = Log();
    MakeFolders(ExpandPath("%SETUPPATH%"));
    ProfileFile ini(ExpandPath("%SETUPPATH%", vpu::kSetupIniFile));
    if (!ini.WriteInt("DownloadSettings", "Speed", downloadSpeed))
        log.AddFormat(vpu::LogMinimal, vpu::LogIni, "ERROR:SaveSetupIni, cannot write %s, code:0x%08X", ini.Path().c_str(),
                      (unsigned)GetLastError());
    WriteComponentGroups(ini, "Groups");
    if (stores_.parts) stores_.parts->SavePartStates(ini, log);
    WriteNetworkGroup(ini, "Common");
    ini.WriteUnsigned("Info", "LastCheckTime", lastCheckTime);
    // Later runs, and the setup-interface library, find the OEM's product by it.
    if (!oemId.empty())
        ini.WriteText("Info", "OemID", oemId);
    ini.WriteText("Common", "GUID", guid);
}

void SetupContextWin32::WritePackageList()
{
    if (!stores_.parts) return;
    ProfileFile ini(ExpandPath("%ADMINSRCPATH%", "admin.ini"));
    if (!stores_.parts->WritePackageList(ini, Log()))
        Log().AddFormat(vpu::LogMinimal, vpu::LogIni, "ERROR:WritePackageList, cannot write %s, code:0x%08X", ini.Path().c_str(),
                        (unsigned)GetLastError());
}

void SetupContextWin32::AppendAdminCommandLine()
{
    ProfileFile ini(ExpandPath(".", "admin.ini"));
    commandLine += " " + ini.Text("Admin", "CmdLine");
}

void SetupContextWin32::ReadAdminIni()
{
    if (operation == OpUninstall) return;
    std::string path = ExpandPath("%ADMINSRCPATH%", "admin.ini");
    if (!FileExistsOrDenied(path)) return;
    ProfileFile ini(path);
    // The settings in this block, from the user interface to the language, are taken only from an
    // sfx source; for other sources only the two groups at the end are read.
    if (installSource == SourceSfx) {
        // Silent is the default here: an admin.ini without either key gives UiSilent.
        // VerySilentInstallation is tested second and so wins when both are set.
        if (ini.Int("Admin", "SilentInstallation", 1) != 0) uiMode = UiSilent;
        if (ini.Int("Admin", "VerySilentInstallation", 0) != 0) uiMode = UiVerySilent;
        // A missing NoReboot counts as 1 and forbids the restart. The Reboot key has to be handled
        // after these two lines, because its value overrides them.
        rebootAllowed = ini.Int("Admin", "NoReboot", 1) == 0;
        askBeforeReboot = ini.Int("Admin", "AskForReboot", askBeforeReboot ? 1 : 0) != 0;
        // Compared without regard to case: administrators write "no" as often as "No".
        std::string reboot = ini.Text("Admin", "Reboot");
        if (strcasecmp(reboot.c_str(), "No") == 0) {
            rebootAllowed = false;
        } else if (strcasecmp(reboot.c_str(), "Ask") == 0) {
            rebootAllowed = true;
            askBeforeReboot = true;
        } else if (strcasecmp(reboot.c_str(), "Auto") == 0) {
            rebootAllowed = true;
            askBeforeReboot = false;
        } else if (!reboot.empty()) {
            // Other text is taken as the delay of a restart without a question: "30" gives
            // rebootDelay 30, and text that does not start with a number gives 0.
            rebootAllowed = true;
            askBeforeReboot = false;
            rebootDelay = (uint32_t)strtoul(reboot.c_str(), nullptr, 10);
        }
        // An existing installation keeps its folder. Path counts only for a first install, and an
        // empty Path means the default folder.
        if (!installed) {
            std::string folder = ini.Text("Admin", "Path", kDefaultInstallFolder);
            // An empty "Path=" names no folder: the default one, not the current folder.
            installFolder = ExpandPath(folder.empty() ? kDefaultInstallFolder : folder);
        }
        svcAccount = ini.Text("Admin", "SvcAccount");
        // Kept in its stored form because it is also the default for UpdSvcPassword, which is
        // decoded on its own below; a decoded text would be decoded twice.
        std::string svcStored = ini.Text("Admin", "SvcPassword");
        DecodeStoredPassword(svcStored, svcPassword);
        updSvcUser = ini.Text("Admin", "UpdSvcAccount", svcAccount);
        DecodeStoredPassword(ini.Text("Admin", "UpdSvcPassword", svcStored), updSvcPassword);
        scheduleBoottimeScan = ini.Int("Admin", "ScheduleBoottimeScan", scheduleBoottimeScan);
        runPopWiz = ini.Int("Admin", "RunPopWiz", runPopWiz);
        language = (uint16_t)ini.Int("Languages.ini", "Engine", language);
    }
    ReadNetworkGroup(ini, "Common.setupini");
    ReadComponentGroups(ini, "Groups.setupini");
}

}  // namespace orlin
