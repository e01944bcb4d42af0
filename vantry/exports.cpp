// The exports of the setup-interface library: each one gathers the setup folder (the
// library's own folder), then hands the work to the installer runner or the setup-folder
// reader. See vantry.h for the layout and the calling contract.
#include <windows.h>

#include "vantry/vantry.h"

#include <cstring>
#include <string>

#include "installed/command_line.h"
#include "installed/hand_over.h"
#include "vantry/installer_run.h"
#include "installed/program_log.h"
#include "installed/setup_folder.h"
#include "vpu/oem_id.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/result_codes.h"
#include "win32/last_error.h"
#include "win32/module.h"

namespace {

HMODULE g_module = nullptr;  // this library, from DllMain

std::string LibraryPath() { return win32::ModuleFile(g_module); }

std::string SetupFolderPath() { return win32::ModuleFolder(g_module); }

// The operation with the OEM id of the installation, so that the installer works on the
// OEM's product and not on the plain one.
std::string WithOem(const std::string& folder, installed::ProgramLog& log, const char* operation)
{
    const std::string oem = folder.empty() ? std::string() : installed::SetupFolder(folder, log).OemId();
    return oem.empty() ? std::string(operation) : std::string(operation) + " /oem " + oem;
}

// Runs one installer operation for an export with a mode and an out result code.
int RunOperation(const char* function, const char* operation, int mode, const char* switches, uint32_t* result,
                 vantry::InstallerRunner::Kind kind = vantry::InstallerRunner::OtherRun)
{
    const std::string folder = SetupFolderPath();
    installed::ProgramLog log(folder);
    if (!result) {
        log.Add("ERROR:%s, no place for the result code", function);
        return 2;
    }
    *result = ERROR_INVALID_PARAMETER;
    std::string command, why;
    const std::string op = WithOem(folder, log, operation);
    if (folder.empty() ||
        !installed::BuildInstallerCommand(installed::InstallerPath(folder), op.c_str(), mode, false, switches, command, why)) {
        log.Add("ERROR:%s, refused: %s", function, folder.empty() ? "the library's folder is unknown" : why.c_str());
        return 2;
    }
    vantry::RunOutcome outcome = vantry::InstallerRunner(folder, log, mode == installed::ModeAutomatic, kind).Run(command);
    *result = outcome.code;
    uint32_t status = vantry::StatusOf(outcome);
    log.Add("%s: result 0x%08lX, status %lu", function, (unsigned long)outcome.code, (unsigned long)status);
    return (int)status;
}

}  // namespace

extern "C" {

int WINAPI vantryStartStat(int)
{
    const std::string folder = SetupFolderPath();
    installed::ProgramLog log(folder);
    return (int)installed::SetupFolder(folder, log).StartCycle();
}

int WINAPI vantryUpdatePackages(int, const char* switches, int, int mode, uint32_t* result)
{
    return RunOperation("vantryUpdatePackages", "/downloadpkgs", mode, switches, result,
                        vantry::InstallerRunner::PackageUpdate);
}

int WINAPI vantryUpdateFilesEx(int, const char* switches, int, int mode, uint32_t* result)
{
    return RunOperation("vantryUpdateFilesEx", "/refresh", mode, switches, result, vantry::InstallerRunner::FileUpdate);
}

int WINAPI vantryGimmePathToVantryVpu(int, char* buffer, int size)
{
    const std::string folder = SetupFolderPath();
    installed::ProgramLog log(folder);
    if (!buffer || size <= 0) {
        log.Add("ERROR:vantryGimmePathToVantryVpu, no buffer");
        return ERROR_INVALID_PARAMETER;
    }
    buffer[0] = 0;
    std::string path = installed::SetupFolder(folder, log).NewerLibraryCopy(LibraryPath());
    if (path.size() >= (size_t)size) {
        log.Add("ERROR:vantryGimmePathToVantryVpu, a buffer of %d cannot hold '%s'", size, path.c_str());
        return ERROR_INSUFFICIENT_BUFFER;
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

int WINAPI vantryIsRebootNeeded(int)
{
    const std::string folder = SetupFolderPath();
    installed::ProgramLog log(folder);
    return installed::SetupFolder(folder, log).RebootMarkerExists() ? 1 : 0;
}

int WINAPI vantryStopStat(int, uint32_t)
{
    uint32_t result = 0;
    return RunOperation("vantryStopStat", "/stopstat", installed::ModeUser, "/progress", &result);
}

int WINAPI vantrySetProxyDialog(int, int)
{
    const std::string folder = SetupFolderPath();
    installed::ProgramLog log(folder);
    std::string command, why;
    if (folder.empty() ||
        !installed::BuildInstallerCommand(installed::InstallerPath(folder), WithOem(folder, log, "/setproxy").c_str(),
                                       installed::ModeNone, true, nullptr, command, why))
        return ERROR_INVALID_PARAMETER;
    vantry::RunOutcome outcome = vantry::InstallerRunner(folder, log).Run(command);
    // The installer's answer for a page closed with OK is "nothing done", for Cancel 1223.
    bool shown = outcome.completed && (outcome.code == vpu::kErrCancelled || !vpu::IsError(outcome.code));
    log.Add("vantrySetProxyDialog: result 0x%08lX, %s", (unsigned long)outcome.code, shown ? "shown" : "not shown");
    if (shown)
        return 0;
    return outcome.code ? (int)outcome.code : 2;
}

int WINAPI vantryGetPartVersions(int, int, int, uint32_t* build)
{
    const std::string folder = SetupFolderPath();
    installed::ProgramLog log(folder);
    if (!build) {
        log.Add("ERROR:vantryGetPartVersions, no place for the build");
        return ERROR_INVALID_PARAMETER;
    }
    int32_t value = 0;
    uint32_t rc = installed::SetupFolder(folder, log).PartBuild("program", value);
    if (rc == 0)
        *build = (uint32_t)value;
    return (int)rc;
}

void CALLBACK RunSetup(HWND, HINSTANCE, LPSTR commandLine, int)
{
    const std::string folder = SetupFolderPath();
    installed::ProgramLog log(folder);
    // The uninstall string may carry the OEM id, and nothing else.
    std::string oem = commandLine ? commandLine : "";
    size_t first = oem.find_first_not_of(" \t\r\n");
    size_t last = oem.find_last_not_of(" \t\r\n");
    oem = first == std::string::npos ? std::string() : oem.substr(first, last - first + 1);
    if (!oem.empty() && !vpu::IsPlainOemId(oem)) {
        log.Add("ERROR:RunSetup, OEM id '%s' refused: only letters, digits, '_', '-' and '.' are allowed", oem.c_str());
        return;
    }
    std::string operation = oem.empty() ? WithOem(folder, log, "/uninstall") : "/uninstall /oem " + oem;
    std::string command, why;
    if (folder.empty() ||
        !installed::BuildInstallerCommand(installed::InstallerPath(folder), operation.c_str(), installed::ModeNone, true, nullptr,
                                       command, why)) {
        log.Add("ERROR:RunSetup, the library's folder is unknown");
        return;
    }
    // Once the uninstall has removed the product (its setup.ini first of all), the setup
    // folder goes at the next restart: the lines of this call go on in the temporary folder.
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n > 0 && n < sizeof temp)
        log.MoveWhenGone(vpu::JoinPath(folder, vpu::kSetupIniFile), vpu::StripTrailingBackslashes(temp));
    vantry::RunOutcome outcome = vantry::InstallerRunner(folder, log).Run(command);
    log.Add("RunSetup: result 0x%08lX", (unsigned long)outcome.code);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_module = instance;
    return TRUE;
}
}
