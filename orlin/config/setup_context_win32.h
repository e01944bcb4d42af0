#pragma once
// Windows layer of the setup context: program folder, system data, product key,
// and the loading and saving of the settings stores.
#include "orlin/config/setup_context.h"

namespace orlin {

class SetupContextWin32 : public SetupContext {
public:
    explicit SetupContextWin32(const ContextServices& services);
    ~SetupContextWin32() override;

    void ReadOldVersion() override;
    std::string ExpandPath(const std::string& path, const char* name = nullptr) override;
    int LoadString(unsigned id, char* buffer, int size, uint16_t language = 0) override;
    void LoadSettings() override;
    void SaveSettings() override;
    void SaveRegistryValues() override;
    void SaveSetupIni() override;
    void WritePackageList() override;
    void AppendAdminCommandLine() override;
    void ReadAdminIni() override;

    // "Software\Tessel Software\PDA[\<oem>]\4.0"
    std::string ProductKey() const;
};

}  // namespace orlin
