#pragma once
// The one process-wide object of a run: settings, folders, flags, operation and result.
// Three layers: SetupContext (base), SetupContextWin32 (Windows environment, settings
// stores) and SetupContextPDA (the handheld edition).
#include <cstdint>
#include <string>

#include "vpu/result_codes.h"
#include "vpu/setup_log.h"

// windows.h maps LoadString to LoadStringA; the context has a LoadString of its own.
// Include <windows.h> before this header.
#ifdef LoadString
#undef LoadString
#endif

namespace orlin {

class ProfileFile;
struct MessageFacts;

enum UiMode { UiGui = 0, UiProgress = 1, UiSilent = 2, UiVerySilent = 3 };
enum InstallSourceKind { SourceNone = 0, SourceSfx = 1, SourceInet = 2 };

// Bits of the maintenance page's choices.
const uint32_t kChoiceUninstall = 1u << 3;
const uint32_t kChoiceUpdate = 1u << 4;
const uint32_t kChoiceRepair = 1u << 5;
const uint32_t kChoiceChange = 1u << 6;

// The HTTP client's and the server list's share of the settings stores and of the
// message facts. orlin/net implements it over the run's client and list.
class NetworkState {
public:
    virtual ~NetworkState() {}
    // Proxy, proxy account, transfer limits, server priorities and first mirror of a
    // group; a key that is missing leaves what an earlier store set.
    virtual void ReadGroup(const ProfileFile& file, const char* group, vpu::SetupLog& log) = 0;
    virtual void WriteGroup(const ProfileFile& file, const char* group, vpu::SetupLog& log) = 0;
    // The last request, the transfer counters and the number of servers.
    virtual void FillFacts(MessageFacts& facts) const = 0;
};

// The parts' share of the settings stores. orlin/packages implements it over the run's
// part manager.
class PartState {
public:
    virtual ~PartState() {}
    // "Group1", "Group2", ... of a group: the selected components.
    virtual void ReadComponentGroups(const ProfileFile& file, const char* group) = 0;
    virtual void WriteComponentGroups(const ProfileFile& file, const char* group) = 0;
    // [Parts] of setup.ini: the installed part of each slot.
    virtual void LoadPartStates(const ProfileFile& ini) = 0;
    // [Parts], [PartsLatest] and [PartsLatestTimes] of setup.ini.
    virtual void SavePartStates(const ProfileFile& ini, vpu::SetupLog& log) = 0;
    // Whether the setup or the program part is selected.
    virtual bool SetupOrProgramSelected() const = 0;
    // [Packages] of admin.ini from the package selection; false when a key cannot be written.
    virtual bool WritePackageList(const ProfileFile& ini, vpu::SetupLog& log) = 0;
};

// Where the context's stores write besides its own fields; the composition root builds
// and owns them. The network and parts shares may be missing (some tests run without).
struct ContextStores {
    vpu::SetupLog* log = nullptr;
    NetworkState* network = nullptr;
    PartState* parts = nullptr;
};

class SetupContext {
public:
    explicit SetupContext(const ContextStores& stores);
    virtual ~SetupContext();

    // Virtual operations, in slot order.
    virtual void ReadOldVersion() = 0;
    virtual void NormaliseLanguage();
    virtual std::string ExpandPath(const std::string& path, const char* name = nullptr);
    virtual int LoadString(unsigned id, char* buffer, int size, uint16_t language = 0) = 0;
    virtual void UpdateInstalledFlag();
    virtual void Hook1() {}
    virtual void Hook2() {}
    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
    virtual void SaveRegistryValues() = 0;
    virtual void SaveSetupIni() = 0;
    virtual void WritePackageList() = 0;
    virtual int LanguageCount() { return 1; }
    virtual uint16_t LanguageAt(int) { return 0x0409; }
    virtual void AppendAdminCommandLine() = 0;
    virtual void ReadAdminIni() = 0;

    // Logged setters of the operation and the install source.
    void SetOperation(uint32_t operation);
    void SetSource(uint32_t kind);
    // Any source but sfx becomes inet.
    void PreferInternet();

    // Loads a string (an IDS_ name of orlin/res/resource.h) in the run's language, or the
    // given one; empty when the string does not exist.
    std::string String(unsigned id, uint16_t language = 0);

    vpu::SetupLog& Log() { return *stores_.log; }
    const ContextStores& Stores() const { return stores_; }

    // Fields (see the settings store for where each is kept).
    uint32_t uiMode = UiGui;
    uint32_t maintenanceChoices = kChoiceUninstall | kChoiceUpdate | kChoiceChange;
    bool installed = false;
    bool confirmQuit = true;
    std::string oemId, oemBundle;
    std::string pushRequest;
    std::string saveLogPath;
    bool noLog = false;
    int32_t logVerbosity = 2;
    std::string sourcePath;
    std::string installFolder;
    // Where "%ADMINSRCPATH%" points when given (the hand-over from an older build).
    std::string adminSourceFolder;
    // The folder the registry names as the installed product's (empty when none).
    std::string registeredFolder;
    std::string stagingFolder;
    // The folder a self-extracting setup unpacked itself into (/sfxstorage): a package it
    // carries is taken from there before one is fetched.
    std::string setupStorage;
    int32_t oldVersion = -1;
    vpu::Result result = 0;
    bool somethingDone = false;
    uint16_t language = 0x0409;
    std::string guid;
    std::string computerIp, computerDnsName;
    bool overwrite = false;
    // "/fromservice": this run is the update service's checked copy in its run folder;
    // the program folder is then the installed product's Setup folder, not the copy's.
    bool fromServiceCopy = false;
    std::string commandLine;
    uint32_t operation = 0;
    uint32_t installSource = SourceNone;
    bool askBeforeReboot = true;
    bool rebootAllowed = true;
    bool needReboot = false;
    // The run's folder failed its checks: nothing is written into it, not even the log.
    bool folderRefused = false;
    // A first installation that failed or was cancelled took back what it had put on the
    // machine: the run writes nothing more into the product's folders (its log goes to the
    // user's temporary folder).
    bool rolledBack = false;
    uint32_t rebootDelay = 0;
    bool tray = false;
    uint32_t parentWindow = 0;
    std::string windowTitle;
    int32_t downloadSpeed = 33;
    int32_t wininetTimeout = 60;
    uint32_t lastCheckTime = 0;
    std::string product;
    std::string programFolder;
    std::string updSvcUser, updSvcPassword;
    // The vendor's pages: support (uninstall entry) and web site (Internet shortcut).
    std::string supportPage = "https://www.tessel-software.com/support";
    std::string supportPageCzech = "https://www.tessel-software.cz/podpora";
    std::string supportPageGerman = "https://www.tessel-software.de/support";
    std::string webSite = "https://www.tessel-software.com/";
    std::string webSiteCzech = "https://www.tessel-software.cz/";

protected:
    ContextStores stores_;
};

}  // namespace orlin
