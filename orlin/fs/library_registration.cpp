#include <windows.h>

#include "orlin/fs/library_registration.h"

#include "orlin/config/registry.h"
#include "orlin/fs/pending_replacements.h"
#include "orlin/fs/shared_dlls.h"
#include "vpu/path_join.h"
#include "win32/com.h"
#include "win32/module.h"

namespace orlin {

const char* const kRegistrationProgram = "qdxRegSvr.exe";
const char* const kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

typedef HRESULT(STDAPICALLTYPE* ServerEntry)();

std::string DeferredRegistrationCommand(const std::string& programFolder, const std::string& path)
{
    std::string program = ShortPath(vpu::JoinPath(programFolder, kRegistrationProgram));
    // A blank left in the program path would make the system run another program.
    if (program.find(' ') != std::string::npos) program = "\"" + program + "\"";
    const std::string library = !path.empty() && path[0] == '"' ? path : "\"" + path + "\"";
    return program + " " + library;
}

// Loads the library beside its own dependencies and calls the entry point; S_OK when
// the library cannot be loaded or lacks it (nothing to do). found tells which.
static HRESULT CallServerEntry(const std::string& path, const char* entry, bool& found)
{
    found = false;
    win32::ComScope ole(true);
    win32::Module library;
    if (!library.Load(path, win32::OwnLibraryLoadFlags())) return S_OK;
    ServerEntry call = nullptr;
    if (!library.Find(entry, call)) return S_OK;
    found = true;
    return call();
}

uint32_t RegisterLibrary(vpu::SetupLog& log, const std::string& path, bool deferred, const std::string& runOnceName,
                         const std::string& programFolder)
{
    if (deferred) {
        if (!reg::Exists(HKEY_LOCAL_MACHINE, kRunOnceKey, runOnceName.c_str()))
            reg::WriteText(log, HKEY_LOCAL_MACHINE, kRunOnceKey, runOnceName.c_str(),
                           DeferredRegistrationCommand(programFolder, path));
        return 0;
    }
    bool found = false;
    HRESULT hr = CallServerEntry(path, "DllRegisterServer", found);
    if (!found) return 0;
    if (hr != S_OK)
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "Error calling DllRegisterServer: %s, error code: 0x%08X",
                      path.c_str(), (unsigned)hr);
    else
        log.Add(vpu::LogDebug, vpu::LogFile, "DllRegisterServer success");
    return 0;
}

uint32_t UnregisterLibrary(vpu::SetupLog& log, const std::string& path, bool force)
{
    if (!force && GetSharedCount(path) >= 2) return 0;
    bool found = false;
    HRESULT hr = CallServerEntry(path, "DllUnregisterServer", found);
    if (!found) return 0;
    if (hr != S_OK)
        log.Add(vpu::LogMinimal, vpu::LogFile, "Error calling DllUnregisterServer");
    else
        log.Add(vpu::LogDebug, vpu::LogFile, "DllUnregisterServer success");
    return 0;
}

}  // namespace orlin
