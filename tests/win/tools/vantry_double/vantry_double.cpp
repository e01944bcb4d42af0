// A stand-in for the setup-interface library that the tray updater's tests drive: the
// same exports, answers read from "vantry_double.ini" beside it (section [Answers]),
// and every call appended to "vantry_calls.log" beside it, one line each, as
// "vantryUpdatePackages(0,/progress,0,1)" ("-" for a missing switch text).
//
// Keys (numbers in decimal or 0x hex): UpdatePackagesStatus (0), PackagesResult
// (0x20000001), UpdateDelayMs (0, a pause inside the package update), UpdateGate (a file
// beside the library: the package update waits until it exists, at most two minutes, so
// that a test decides when a run ends), UpdateFilesStatus
// (0), UpdateFilesStatusWithSwitch (as UpdateFilesStatus), FilesResult (0x20000000),
// RebootNeeded (0), Build (5), PartVersionsStatus (0), ProxyDialog (0), NewLibrary (a
// path handed out by vantryGimmePathToVantryVpu), NewPrc (a file that a successful file
// update copies over "..\Data\corvane.prc", as the installer would).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vpu/result_codes.h"

namespace {

HINSTANCE g_module = nullptr;

std::string Folder()
{
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_module, buf, sizeof buf);
    std::string path(buf, n < sizeof buf ? n : 0);
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Text(const char* key)
{
    char buf[1024];
    DWORD n = GetPrivateProfileStringA("Answers", key, "", buf, sizeof buf, (Folder() + "vantry_double.ini").c_str());
    return std::string(buf, n);
}

uint32_t Number(const char* key, uint32_t def)
{
    std::string t = Text(key);
    return t.empty() ? def : (uint32_t)strtoul(t.c_str(), nullptr, 0);
}

void Record(const std::string& line)
{
    HANDLE h = CreateFileA((Folder() + "vantry_calls.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\r\n";
    DWORD done;
    WriteFile(h, text.data(), (DWORD)text.size(), &done, nullptr);
    CloseHandle(h);
}

std::string Call(const char* name, int a, const char* switches, int b, int mode)
{
    char buf[512];
    snprintf(buf, sizeof buf, "%s(%d,%s,%d,%d)", name, a, switches ? switches : "-", b, mode);
    return buf;
}

}  // namespace

extern "C" {

__declspec(dllexport) int WINAPI vantryStartStat(int reserved)
{
    Record("vantryStartStat(" + std::to_string(reserved) + ")");
    return 0;
}

__declspec(dllexport) int WINAPI vantryUpdatePackages(int a, const char* switches, int b, int mode, uint32_t* result)
{
    Record(Call("vantryUpdatePackages", a, switches, b, mode));
    Sleep(Number("UpdateDelayMs", 0));
    std::string gate = Text("UpdateGate");
    for (int i = 0; !gate.empty() && i < 2400 && GetFileAttributesA((Folder() + gate).c_str()) == INVALID_FILE_ATTRIBUTES; i++)
        Sleep(50);
    if (result) *result = Number("PackagesResult", vpu::kNothingDone);
    return (int)Number("UpdatePackagesStatus", 0);
}

__declspec(dllexport) int WINAPI vantryGimmePathToVantryVpu(int a, char* buffer, int size)
{
    Record("vantryGimmePathToVantryVpu(" + std::to_string(a) + "," + std::to_string(size) + ")");
    std::string path = Text("NewLibrary");
    if (buffer && size > (int)path.size()) lstrcpynA(buffer, path.c_str(), size);
    return 0;
}

__declspec(dllexport) int WINAPI vantryUpdateFilesEx(int a, const char* switches, int b, int mode, uint32_t* result)
{
    Record(Call("vantryUpdateFilesEx", a, switches, b, mode));
    uint32_t plain = Number("UpdateFilesStatus", 0);
    uint32_t status = switches ? Number("UpdateFilesStatusWithSwitch", plain) : plain;
    if (status == 0) {
        if (result) *result = Number("FilesResult", vpu::kSomethingDone);
        std::string prc = Text("NewPrc");
        if (!prc.empty()) CopyFileA(prc.c_str(), (Folder() + "..\\Data\\corvane.prc").c_str(), FALSE);
    }
    return (int)status;
}

__declspec(dllexport) int WINAPI vantryIsRebootNeeded(int a)
{
    Record("vantryIsRebootNeeded(" + std::to_string(a) + ")");
    return (int)Number("RebootNeeded", 0);
}

__declspec(dllexport) int WINAPI vantryStopStat(int a, uint32_t result)
{
    char buf[64];
    snprintf(buf, sizeof buf, "vantryStopStat(%d,0x%08lX)", a, (unsigned long)result);
    Record(buf);
    return 0;
}

__declspec(dllexport) int WINAPI vantrySetProxyDialog(int a, int b)
{
    Record("vantrySetProxyDialog(" + std::to_string(a) + "," + std::to_string(b) + ")");
    return (int)Number("ProxyDialog", 0);
}

__declspec(dllexport) int WINAPI vantryGetPartVersions(int a, int b, int c, uint32_t* build)
{
    Record("vantryGetPartVersions");
    if (build) *build = Number("Build", 5);
    return (int)Number("PartVersionsStatus", 0);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}
}
