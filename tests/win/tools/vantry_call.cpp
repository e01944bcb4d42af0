// Loads the setup-interface library the way the tray updater does (by path, with the
// altered search path), calls one export by name and prints what came back:
//   vantry_call <library> UpdatePackages|UpdateFilesEx <mode> <switch text|none>
//   vantry_call <library> StartStat|IsRebootNeeded|StopStat|SetProxyDialog|GetPartVersions
//   vantry_call <library> Gimme [buffer size]
// Output: "status=<n>" and, where the export gives one, "result=0x<hex>", "build=<n>" or
// "path=<text>". Exit code 0 once the export was called, 1 when it could not be.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vpu/result_codes.h"
#include "win32/module.h"

typedef int(WINAPI* OneArg)(int);
typedef int(WINAPI* TwoArgs)(int, int);
typedef int(WINAPI* StopStat)(int, uint32_t);
typedef int(WINAPI* Update)(int, const char*, int, int, uint32_t*);
typedef int(WINAPI* Gimme)(int, char*, int);
typedef int(WINAPI* PartVersions)(int, int, int, uint32_t*);

template <class F>
static bool Find(const win32::Module& library, const std::string& name, F& function)
{
    if (library.Find(name.c_str(), function))
        return true;
    printf("error=no export %s (%lu)\n", name.c_str(), GetLastError());
    return false;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        printf("usage: vantry_call <library> <export> [arguments]\n");
        return 1;
    }
    win32::Module library;
    if (!library.Load(argv[1], LOAD_WITH_ALTERED_SEARCH_PATH)) {
        printf("error=load %lu\n", GetLastError());
        return 1;
    }
    const std::string what = argv[2];
    const std::string name = "vantry" + what;
    if (what == "UpdatePackages" || what == "UpdateFilesEx") {
        Update f;
        if (argc < 5 || !Find(library, name, f))
            return 1;
        const char* switches = strcmp(argv[4], "none") == 0 ? nullptr : argv[4];
        uint32_t result = 0xDEADBEEF;
        int status = f(0, switches, 0, atoi(argv[3]), &result);
        printf("status=%d\nresult=0x%08lX\n", status, (unsigned long)result);
    } else if (what == "Gimme") {
        Gimme f;
        if (!Find(library, "vantryGimmePathToVantryVpu", f))
            return 1;
        int size = argc > 3 ? atoi(argv[3]) : 64000;
        std::vector<char> buffer(size > 0 ? size : 1, 'x');
        buffer[0] = 0;
        int status = f(0, buffer.data(), size);
        printf("status=%d\npath=%s\n", status, buffer[0] == 'x' ? "" : buffer.data());
    } else if (what == "GetPartVersions") {
        PartVersions f;
        if (!Find(library, name, f))
            return 1;
        uint32_t build = 0xDEADBEEF;
        int status = f(0, 0, 0, &build);
        printf("status=%d\nbuild=%lu\n", status, (unsigned long)build);
    } else if (what == "StopStat") {
        StopStat f;
        if (!Find(library, name, f))
            return 1;
        printf("status=%d\n", f(0, vpu::kSomethingDone));
    } else if (what == "SetProxyDialog") {
        TwoArgs f;
        if (!Find(library, name, f))
            return 1;
        printf("status=%d\n", f(0, 0));
    } else {
        OneArg f;
        if (!Find(library, name, f))
            return 1;
        printf("status=%d\n", f(0));
    }
    fflush(stdout);
    return 0;
}
