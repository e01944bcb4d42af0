#include <windows.h>

#include "orlin/driver/install_hand_over.h"

#include "orlin/config/setup_context.h"
#include "orlin/fs/file_ops.h"
#include "win32/last_error.h"
#include "win32/new_installer.h"
#include "win32/process.h"
#include "win32/replace_file.h"

namespace orlin {

std::string HandOverArguments(const std::string& arguments, bool wizardAnswered, const std::string& installFolder)
{
    std::string out = arguments;
    if (wizardAnswered) {
        out += " /silent /progress";
        if (!installFolder.empty())
            out += " /destpath \"" + installFolder + "\"";
    }
    return out;
}

void PlaceInstalledInstaller(SetupContext& ctx)
{
    vpu::SetupLog& log = ctx.Log();
    const std::string program = ctx.ExpandPath("%SETUPPATH%", "orlin.exe");
    if (GetFileAttributesA(program.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    char self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:PlaceInstalledInstaller, the running installer's path "
                      "is unknown: %lu", (unsigned long)win32::LastError());
        return;
    }
    // A copy under a temporary name, then one rename: never a cut-off installer.
    const std::string temp = FixedTempBeside(program);
    if (temp.empty() || !CopyFileA(self, temp.c_str(), FALSE) ||
        win32::ReplaceByRename(temp.c_str(), program.c_str()) != 0) {
        const uint32_t rc = win32::LastError();
        if (!temp.empty())
            DeleteFileA(temp.c_str());
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:PlaceInstalledInstaller, cannot copy '%s' to '%s': %lu",
                      self, program.c_str(), (unsigned long)rc);
        return;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogGeneral, "PlaceInstalledInstaller: '%s' copied to '%s'", self,
                  program.c_str());
}

vpu::Result HandOverInstall(SetupContext& ctx, const std::string& arguments)
{
    vpu::SetupLog& log = ctx.Log();
    const std::string waiting = ctx.ExpandPath("%SETUPPATH%", "setup.ovr");
    const std::string program = ctx.ExpandPath("%SETUPPATH%", "orlin.exe");
    // The new build must be another program than this very one: a package that only
    // carries this installer under a newer build's name would hand over for ever.
    char self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    uint32_t error = 0;
    switch (win32::PutNewInstallerInPlace(waiting.c_str(), program.c_str(), n > 0 && n < MAX_PATH ? self : nullptr,
                                          win32::WaitingFile::Stays, error)) {
    case win32::NewInstallerFault::None:
        break;
    case win32::NewInstallerFault::Missing:
    case win32::NewInstallerFault::NotAProgram:
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, '%s' is not a 32-bit Windows program",
                      waiting.c_str());
        return vpu::kNewSetupDownloadFailed;
    case win32::NewInstallerFault::SameProgram:
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, '%s' is this installer itself; not run",
                      waiting.c_str());
        return vpu::kNewSetupDownloadFailed;
    case win32::NewInstallerFault::NotInPlace:
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, cannot put '%s' in place as '%s': %lu",
                      waiting.c_str(), program.c_str(), (unsigned long)error);
        return vpu::kNewSetupDownloadFailed;
    }
    const std::string line = "\"" + program + "\" " + arguments;
    log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "HandOverInstall: %s", line.c_str());
    const std::string folder = ctx.ExpandPath("%SETUPPATH%");
    win32::Process process;
    if (uint32_t rc = process.Start(program.c_str(), line.c_str(), folder.c_str())) {
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, cannot start '%s': %lu",
                      program.c_str(), (unsigned long)rc);
        return rc;
    }
    DWORD code = 0;
    uint32_t rc = process.Wait(INFINITE);
    if (rc == 0)
        rc = process.ExitCode(code);
    if (rc != 0) {
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, no result from '%s': %lu",
                      program.c_str(), (unsigned long)rc);
        return rc;
    }
    log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "HandOverInstall: the new setup ended with 0x%08lX",
                  (unsigned long)code);
    // A new build that asks for yet another one has not installed anything either.
    return code == vpu::kNewSetupAvailable ? vpu::kNewSetupDownloadFailed : (vpu::Result)code;
}

}  // namespace orlin
