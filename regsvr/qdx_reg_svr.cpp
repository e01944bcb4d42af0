// qdxRegSvr.exe ["/u"] "<library path>": registers a library (calls its
// DllRegisterServer) or, with "/u", unregisters it (DllUnregisterServer). The library is
// loaded with the altered search path, so that the libraries beside it are found.
//
// Exit code: 0 on success; 87 for a command line without exactly one library path or with
// an unknown switch; the system error when the library cannot be loaded (126 not found,
// 193 not a library...); 127 when it lacks the entry point; the entry point's own HRESULT
// when that fails. Each run adds a line to "qdxRegSvr.log" beside the program; it runs at
// log-on from RunOnce and shows nothing.
#include <windows.h>

#include <string>
#include <vector>

#include "installed/program_log.h"
#include "vpu/cmdline.h"
#include "win32/com.h"
#include "win32/last_error.h"
#include "win32/module.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* RegisterFunction)();

std::string ProgramFolder() { return win32::ModuleFolder(); }

uint32_t Register(const std::string& path, bool unregister, installed::ProgramLog& log)
{
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // The altered search path needs a full path.
    char full[MAX_PATH + 1];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) {
        uint32_t rc = n == 0 ? win32::LastError() : (uint32_t)ERROR_FILENAME_EXCED_RANGE;
        log.Add("ERROR:Register, bad library path '%s': %lu", path.c_str(), (unsigned long)rc);
        return rc;
    }
    win32::ComScope ole(true);
    win32::Module library;
    if (!library.Load(full, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        uint32_t rc = win32::LastError();
        log.Add("ERROR:Register, cannot load '%s': %lu", full, (unsigned long)rc);
        return rc;
    }
    RegisterFunction function = nullptr;
    if (!library.Find(entry, function)) {
        log.Add("ERROR:Register, '%s' has no %s", full, entry);
        return ERROR_PROC_NOT_FOUND;
    }
    HRESULT hr = function();
    if (FAILED(hr)) {
        log.Add("ERROR:Register, %s of '%s' returned 0x%08lX", entry, full, (unsigned long)hr);
        return (uint32_t)hr;
    }
    log.Add("%s of '%s' succeeded", entry, full);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    installed::ProgramLog log(ProgramFolder(), "qdxRegSvr.log");
    std::vector<std::string> args = vpu::SplitCommandLine(GetCommandLineA());
    bool unregister = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); i++) {
        std::string sw;
        if (!vpu::ReadSwitch(args[i], &sw)) {
            paths.push_back(args[i]);
        } else if (sw == "/u") {
            unregister = true;
        } else {
            log.Add("ERROR:qdxRegSvr, unknown switch '%s'", args[i].c_str());
            return ERROR_INVALID_PARAMETER;
        }
    }
    if (paths.size() != 1 || paths[0].empty()) {
        log.Add("ERROR:qdxRegSvr, expected one library path, got %u", (unsigned)paths.size());
        return ERROR_INVALID_PARAMETER;
    }
    return (int)Register(paths[0], unregister, log);
}
