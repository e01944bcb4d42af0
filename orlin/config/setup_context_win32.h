#pragma once
// Windows layer of the setup context: program folder, system data, product key,
// and the loading and saving of the settings stores.
#include "orlin/config/setup_context.h"
#include "orlin/config/system_info.h"

namespace orlin {

class ProfileFile;

class SetupContextWin32 : public SetupContext {
public:
    explicit SetupContextWin32(const ContextStores& stores);
    ~SetupContextWin32() override;

    void ReadOldVersion() override;
    std::string ExpandPath(const std::string& path, const char* name = nullptr) override;
    int LoadString(unsigned id, char* buffer, int size, uint16_t language = 0) override;
    void LoadSettings() override;
    void SaveSettings() override;
    void SaveRegistryValues() override;
    void SaveSetupIni() override;
    // Writes [Packages] of admin.ini from the part manager's package selection.
    void WritePackageList() override;
    void AppendAdminCommandLine() override;
    void ReadAdminIni() override;

    // "Software\Tessel Software\PDA[\<oem>]\4.0"
    std::string ProductKey() const;
    const SystemInfo& System() const { return system_; }
    // Module whose string tables LoadString reads (an HMODULE; the program by default).
    void SetResourceModule(void* module) { resourceModule_ = module; }

    // The shared readers and writers of setup.ini and admin.ini.
    void ReadNetworkGroup(const ProfileFile& file, const char* group);
    void WriteNetworkGroup(const ProfileFile& file, const char* group);
    void ReadComponentGroups(const ProfileFile& file, const char* group);
    void WriteComponentGroups(const ProfileFile& file, const char* group);

    // Service accounts and options of admin.ini that this edition only keeps.
    std::string svcAccount, svcPassword;
    int32_t scheduleBoottimeScan = 0;
    int32_t runPopWiz = 0;

    static const char* const kDefaultInstallFolder;

protected:
    SystemInfo system_;
    void* resourceModule_ = nullptr;
};

// A new GUID as 8-4-4-4-12 hex text; all zeros when the system cannot make one.
std::string MakeGuidText();
// The run's first language from the user's default language.
uint16_t InitialLanguage(uint16_t userDefaultLanguage);

}  // namespace orlin
