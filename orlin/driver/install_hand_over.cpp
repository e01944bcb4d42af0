#include <windows.h>

#include "orlin/driver/install_hand_over.h"

#include <vector>

#include "orlin/config/setup_context.h"
#include "orlin/driver/switches.h"
#include "orlin/fs/file_ops.h"
#include "vpu/md5.h"
#include "vpu/path_join.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace orlin {

// A quoted argument; a backslash before the closing quote would escape it.
static std::string Quoted(const std::string& value)
{
    return "\"" + vpu::StripTrailingBackslashes(value) + "\"";
}

std::string HandOverArguments(const std::string& arguments, const HandOverFacts& facts)
{
    std::string out = arguments;
    if (facts.wizardAnswered || facts.uiMode == UiProgress)
        out += " /silent /progress";
    else if (facts.uiMode == UiVerySilent)
        out += " /verysilent";
    else if (facts.uiMode == UiSilent)
        out += " /silent";
    if (!facts.installFolder.empty())
        out += " /destpath " + Quoted(facts.installFolder);
    if (!facts.oemId.empty())
        out += " /oem " + Quoted(facts.oemId);
    if (!facts.adminSource.empty())
        out += " /adminsrc " + Quoted(facts.adminSource);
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
        !MoveFileExA(temp.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING)) {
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
    DWORD type = 0;
    if (!GetBinaryTypeA(waiting.c_str(), &type) || type != SCS_32BIT_BINARY) {
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, '%s' is not a 32-bit Windows program",
                      waiting.c_str());
        return vpu::kNewSetupDownloadFailed;
    }
    // A package that only carries this very program under a newer build's name would hand
    // over for ever: the new build must be another program.
    char self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n > 0 && n < MAX_PATH && vpu::Md5FileRange(std::string(self, n), 0, 0) == vpu::Md5FileRange(waiting, 0, 0)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, '%s' is this installer itself; not run",
                      waiting.c_str());
        return vpu::kNewSetupDownloadFailed;
    }
    // A copy under a temporary name, then one rename: the installed installer is never a
    // cut-off file. setup.ovr stays as the copy the new build's own self-update compares.
    const std::string temp = FixedTempBeside(program);
    if (!CopyFileA(waiting.c_str(), temp.c_str(), FALSE) ||
        !MoveFileExA(temp.c_str(), program.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const uint32_t rc = win32::LastError();
        DeleteFileA(temp.c_str());
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, cannot put '%s' in place as '%s': %lu",
                      waiting.c_str(), program.c_str(), (unsigned long)rc);
        return vpu::kNewSetupDownloadFailed;
    }
    const std::string line = "\"" + program + "\" " + arguments;
    log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "HandOverInstall: %s", CommandLineForLog(line).c_str());
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    const std::string folder = ctx.ExpandPath("%SETUPPATH%");
    if (!CreateProcessA(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &pi)) {
        const uint32_t rc = win32::LastError();
        log.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "ERROR:HandOverInstall, cannot start '%s': %lu",
                      program.c_str(), (unsigned long)rc);
        return rc;
    }
    win32::Handle process(pi.hProcess), thread(pi.hThread);
    DWORD code = 0;
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.Get(), &code)) {
        const uint32_t rc = win32::LastError();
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
