// Windows layer of the setup context: construction from the system, the product key,
// strings in a chosen language, and the settings stores (registry, setup.ini, admin.ini).
#include <windows.h>
#include <rpc.h>

#include "orlin/config/setup_context_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "orlin/config/password_store.h"
#include "orlin/config/path_macros.h"
#include "orlin/config/profile_file.h"
#include "orlin/config/registry.h"
#include "orlin/config/string_resource.h"
#include "orlin/config/operations.h"
#include "orlin/net/http_client.h"
#include "orlin/net/server_list.h"
#include "orlin/packages/part_manager.h"
#include "orlin/packages/part_names.h"

namespace orlin {

const char* const SetupContextWin32::kDefaultInstallFolder = "%PRGFILES%\\Tessel Software\\Corvane PDA Edition";

namespace {

const char* const kProductCode = "av_pda_palm";
const char* const kMissing = "\x01";  // default that tells a missing key from an empty one
const int kMaxGroupKeys = 1024;

std::string Numbered(const char* prefix, int n)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%s%d", prefix, n);
    return buf;
}

std::string PartKey(int type) { return std::string("part.") + PartTypeName(type); }

std::string NameAndVersion(const std::string& name, int32_t version)
{
    char buf[16];
    snprintf(buf, sizeof buf, "-%x", (unsigned)version);
    return name + buf;
}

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

SetupContextWin32::SetupContextWin32(const ContextServices& services) : SetupContext(services)
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string self(path, n < MAX_PATH ? n : 0);
    size_t slash = self.rfind('\\');
    programFolder = slash == std::string::npos ? std::string() : self.substr(0, slash);
    system_ = SystemInfo::Query();
    language = InitialLanguage(GetUserDefaultLangID());
    installFolder = ExpandPath(kDefaultInstallFolder);
    guid = MakeGuidText();
}

SetupContextWin32::~SetupContextWin32() {}

std::string SetupContextWin32::ProductKey() const
{
    return oemId.empty() ? "Software\\Tessel Software\\PDA\\4.0" : "Software\\Tessel Software\\PDA\\" + oemId + "\\4.0";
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
        size_t n = text.size() < (size_t)size - 1 ? text.size() : (size_t)size - 1;
        memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return 1;
}

void SetupContextWin32::ReadNetworkGroup(const ProfileFile& file, const char* group)
{
    HttpClient* http = services_.http;
    ServerList* servers = services_.servers;
    // A key that is missing leaves what an earlier store set.
    std::string priorities = file.Text(group, "ServersDefPriorities");
    if (servers && !priorities.empty()) servers->SetPriorities(priorities);
    logVerbosity = file.Int(group, "LogVerbosity", logVerbosity);
    if (http) {
        int mode = file.Int(group, "NetAcc", http->ProxyMode());
        std::string host = file.Text(group, "NetIP", http->ProxyHost());
        int32_t port = file.Int(group, "NetPort", http->ProxyPort());
        if (port < 0 || port > 65535) port = http->ProxyPort();
        if (mode == -1 && http->CanUseSystemSettings()) mode = 1;
        http->SetProxy(mode, host, (uint16_t)port);
        std::string user = file.Text(group, "NetUser", http->ProxyUser());
        std::string password = http->ProxyPassword();
        std::string stored = file.Text(group, "NetPwd", kMissing);
        if (stored != kMissing && !DecodeStoredPassword(stored, password))
            Log().AddFormat(vpu::LogMinimal, vpu::LogIni, "ERROR:ReadNetworkGroup, the proxy password of [%s] cannot be decoded",
                            group);
        http->SetProxyAuth(user, password);
        // Limits of the quiet transfers: seconds without data, bytes of a file of no known size.
        int32_t idle = file.Int(group, "NetIdleLimit", (int32_t)http->IdleLimit());
        if (idle >= 0) http->SetIdleLimit((uint32_t)idle);
        http->SetUnsizedLimit(file.Int(group, "NetMaxUnsizedFile", (int32_t)http->UnsizedLimit()));
    }
    std::string mirror = file.Text(group, "FirstMirrorUrl");
    if (servers && !mirror.empty()) servers->SetFirstMirror(mirror);
}

void SetupContextWin32::WriteNetworkGroup(const ProfileFile& file, const char* group)
{
    HttpClient* http = services_.http;
    if (!http) return;
    // A password that cannot be protected is never written in the clear, nor wiped:
    // the stored value stays as it was read.
    std::string stored;
    bool keepStored = !ProtectPassword(http->ProxyPassword(), stored);
    if (keepStored)
        Log().AddFormat(vpu::LogMinimal, vpu::LogIni,
                        "ERROR:WriteNetworkGroup, the proxy password cannot be protected; [%s] NetPwd of %s is kept as it was",
                        group, file.Path().c_str());
    bool ok = file.WriteInt(group, "NetAcc", http->ProxyMode());
    ok = file.WriteText(group, "NetIP", http->ProxyHost()) && ok;
    ok = file.WriteInt(group, "NetPort", http->ProxyPort()) && ok;
    ok = file.WriteText(group, "NetUser", http->ProxyUser()) && ok;
    if (!keepStored) ok = file.WriteText(group, "NetPwd", stored) && ok;
    if (!ok)
        Log().AddFormat(vpu::LogMinimal, vpu::LogIni, "ERROR:WriteNetworkGroup, cannot write [%s] of %s, code:0x%08X", group,
                        file.Path().c_str(), (unsigned)GetLastError());
}

void SetupContextWin32::ReadComponentGroups(const ProfileFile& file, const char* group)
{
    PartManager* parts = services_.parts;
    for (int n = 1; n <= kMaxGroupKeys; n++) {
        std::string name = file.Text(group, Numbered("Group", n).c_str());
        if (name.empty()) break;
        for (int c = 0; c < kComponentCount; c++)
            if (parts && strcasecmp(name.c_str(), kComponentTable[c].name) == 0) parts->componentSelection.Set(c);
    }
}

void SetupContextWin32::WriteComponentGroups(const ProfileFile& file, const char* group)
{
    PartManager* parts = services_.parts;
    int n = 1;
    for (int c = 0; c < kComponentCount; c++)
        if (parts && parts->componentSelection.Test(c)) file.WriteText(group, Numbered("Group", n++).c_str(), kComponentTable[c].name);
    file.WriteText(group, Numbered("Group", n).c_str(), "");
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
    if (reg::ReadText(log, HKEY_LOCAL_MACHINE, key, "Corvane4ProgramFolder", value) && !value.empty()) installFolder = value;
    value.clear();
    if (reg::ReadText(log, HKEY_LOCAL_MACHINE, key, "Product", value) && !value.empty()) product = value;

    ProfileFile ini(ExpandPath("%SETUPPATH%", "setup.ini"));
    downloadSpeed = ini.Int("DownloadSettings", "Speed", downloadSpeed / 1000);
    wininetTimeout = ini.Int("DownloadSettings", "WininetTimeout", 60);
    std::string storedGuid = ini.Text("Common", "GUID", guid);
    if (!storedGuid.empty()) guid = storedGuid;
    ReadNetworkGroup(ini, "Common");
    ReadComponentGroups(ini, "Groups");
    if (PartManager* parts = services_.parts) {
        for (int t = 0; t < kPartSlotCount; t++)
            if (Part* part = parts->Slot(t)) parts->LoadPartState(*part, ini.Text("Parts", PartKey(t).c_str()));
    }
    lastCheckTime = ini.Unsigned("Info", "LastCheckTime", 0);
    if (ini.Int("BufferLog", "Enable", 0) != 0) {
        std::string name = ini.Text("BufferLog", "FileName", "SetupDbg.log");
        std::string path = name.find('\\') == std::string::npos ? ExpandPath("%SETUPPATH%", name.c_str()) : name;
        log.EnableBufferedFile(path, ini.Int("BufferLog", "Verbosity", 3), ini.Int("BufferLog", "Limit", 1));
    }
}

void SetupContextWin32::SaveSettings()
{
    SaveRegistryValues();
    SaveSetupIni();
}

void SetupContextWin32::SaveRegistryValues()
{
    PartManager* parts = services_.parts;
    if (operation == OpGetPackages || !parts) return;
    if (!parts->partSelection.Test(PartSetup) && !parts->partSelection.Test(PartProgram)) return;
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
    reg::WriteText(log, root, key, "Product", kProductCode, false);
    if (operation == OpInstall) {
        reg::WriteDword(log, root, key, "OSPlatform", system_.platform, false);
        reg::WriteDword(log, root, key, "OSVersion", system_.major * 65536 + system_.minor, false);
    }
}

void SetupContextWin32::SaveSetupIni()
{
    vpu::SetupLog& log = Log();
    MakeFolders(ExpandPath("%SETUPPATH%"));
    ProfileFile ini(ExpandPath("%SETUPPATH%", "setup.ini"));
    if (!ini.WriteInt("DownloadSettings", "Speed", downloadSpeed))
        log.AddFormat(vpu::LogMinimal, vpu::LogIni, "ERROR:SaveSetupIni, cannot write %s, code:0x%08X", ini.Path().c_str(),
                      (unsigned)GetLastError());
    WriteComponentGroups(ini, "Groups");
    if (PartManager* parts = services_.parts) {
        for (int t = 0; t < kPartSlotCount; t++) {
            Part* part = parts->Slot(t);
            if (!part) continue;
            std::string key = PartKey(t);
            if (part->installedName.empty() || part->installedVersion == -1)
                log.AddFormat(vpu::LogMinimal, vpu::LogPackage, "Skipping write of invalid part ver '%s'!", PartTypeName(t));
            else
                ini.WriteText("Parts", key.c_str(), NameAndVersion(part->installedName, part->installedVersion));
            if (part->latestName.empty() || part->latestVersion == -1)
                log.AddFormat(vpu::LogMinimal, vpu::LogPackage, "Skipping write of invalid latest part ver '%s'!",
                              PartTypeName(t));
            else
                ini.WriteText("PartsLatest", key.c_str(), NameAndVersion(part->latestName, part->latestVersion));
            ini.WriteUnsigned("PartsLatestTimes", key.c_str(), part->latestTime);
        }
    }
    WriteNetworkGroup(ini, "Common");
    ini.WriteUnsigned("Info", "LastCheckTime", lastCheckTime);
    // Later runs, and the setup-interface library, find the OEM's product by it.
    if (!oemId.empty())
        ini.WriteText("Info", "OemID", oemId);
    ini.WriteText("Common", "GUID", guid);
}

void SetupContextWin32::WritePackageList()
{
    PartManager* parts = services_.parts;
    if (!parts) return;
    ProfileFile ini(ExpandPath("%ADMINSRCPATH%", "admin.ini"));
    int n = 1;
    bool ok = true;
    for (int p = 0; p < kPackageCount; p++) {
        if (!parts->packageSelection.Test(p)) continue;
        const PackageInfo* info = parts->Info(p);
        uint32_t version = kPackageTable[p].builtinVersion;
        if (info && !info->subversions.empty())
            version = info->subversions[0].version;
        else
            Log().AddFormat(vpu::LogNormal, vpu::LogPackage, "WritePackageList: no package information for %s, built-in version taken",
                            kPackageTable[p].name);
        ok = ini.WriteText("Packages", Numbered("Package", n++).c_str(), PackageFileName(kPackageTable[p].name, version)) && ok;
    }
    for (int t = 0; t < kPartSlotCount; t++)
        if (const Part* part = parts->Slot(t))
            ok = ini.WriteText("Packages", Numbered("Package", n++).c_str(), parts->InstalledPartFileName(*part)) && ok;
    ok = ini.WriteText("Packages", Numbered("Package", n++).c_str(), "prod-av_pda_palm.vpu") && ok;
    ok = ini.WriteText("Packages", Numbered("Package", n++).c_str(), "servers.def") && ok;
    ok = ini.WriteText("Packages", Numbered("Package", n).c_str(), "") && ok;
    if (!ok)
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
    if (installSource == SourceSfx) {
        if (ini.Int("Admin", "SilentInstallation", 1) != 0) uiMode = UiSilent;
        if (ini.Int("Admin", "VerySilentInstallation", 0) != 0) uiMode = UiVerySilent;
        rebootAllowed = ini.Int("Admin", "NoReboot", 1) == 0;
        askBeforeReboot = ini.Int("Admin", "AskForReboot", askBeforeReboot ? 1 : 0) != 0;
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
            rebootAllowed = true;
            askBeforeReboot = false;
            rebootDelay = (uint32_t)strtoul(reboot.c_str(), nullptr, 10);
        }
        if (!installed) {
            std::string folder = ini.Text("Admin", "Path", kDefaultInstallFolder);
            installFolder = ExpandPath(folder.empty() ? kDefaultInstallFolder : folder);
        }
        svcAccount = ini.Text("Admin", "SvcAccount");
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
