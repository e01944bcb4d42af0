// Placeholder bodies until the settings stores are built.
#include <windows.h>

#include "orlin/config/setup_context_win32.h"

namespace orlin {

SetupContextWin32::SetupContextWin32(const ContextServices& services) : SetupContext(services) {}
SetupContextWin32::~SetupContextWin32() {}

std::string SetupContextWin32::ProductKey() const
{
    return oemId.empty() ? "Software\\Tessel Software\\PDA\\4.0" : "Software\\Tessel Software\\PDA\\" + oemId + "\\4.0";
}

void SetupContextWin32::ReadOldVersion()
{
    oldVersion = -1;
    Log().AddFormat(vpu::LogMinimal, vpu::LogGeneral, "Old version: %lx (%ld)", (unsigned long)oldVersion, (long)oldVersion);
}

std::string SetupContextWin32::ExpandPath(const std::string& path, const char* name) { return SetupContext::ExpandPath(path, name); }

int SetupContextWin32::LoadString(unsigned id, char* buffer, int size, uint16_t)
{
    ::LoadStringA(GetModuleHandleA(nullptr), id, buffer, size);
    return 1;
}

void SetupContextWin32::LoadSettings() {}
void SetupContextWin32::SaveSettings() {}
void SetupContextWin32::SaveRegistryValues() {}
void SetupContextWin32::SaveSetupIni() {}
void SetupContextWin32::WritePackageList() {}
void SetupContextWin32::AppendAdminCommandLine() { commandLine += " "; }
void SetupContextWin32::ReadAdminIni() {}

}  // namespace orlin
