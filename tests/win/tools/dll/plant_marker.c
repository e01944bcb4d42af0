/* A library planted under the name of a system library: when anything loads it, it writes
   "<PLANT_MARKER_DIR>\<its own file name>.loaded" (the folder from the environment). */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char folder[MAX_PATH], self[MAX_PATH], path[2 * MAX_PATH + 16];
        DWORD n = GetEnvironmentVariableA("PLANT_MARKER_DIR", folder, sizeof folder);
        DWORD m = GetModuleFileNameA(instance, self, sizeof self);
        if (n > 0 && n < sizeof folder && m > 0 && m < sizeof self) {
            const char* name = self + m;
            while (name > self && name[-1] != '\\' && name[-1] != '/')
                name--;
            wsprintfA(path, "%s\\%s.loaded", folder, name);
            HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            if (f != INVALID_HANDLE_VALUE) {
                DWORD done = 0;
                WriteFile(f, self, m, &done, NULL);
                CloseHandle(f);
            }
        }
    }
    return TRUE;
}
