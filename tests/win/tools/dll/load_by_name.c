/* Loads each library named on the command line by its bare name, as a careless program
   would, and prints "<name> loaded" or "<name> error <code>". With "-system" first, the
   default search is restricted to the system folder before.*/
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv)
{
    int i = 1, failed = 0;
    if (argc > 1 && strcmp(argv[1], "-system") == 0) {
        typedef BOOL(WINAPI * SetDefaultFn)(DWORD);
        SetDefaultFn f = (SetDefaultFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
        printf("restricted %d\n", f && f(0x800) ? 1 : 0);
        i = 2;
    }
    for (; i < argc; i++) {
        HMODULE m = LoadLibraryA(argv[i]);
        if (m)
            printf("%s loaded\n", argv[i]);
        else {
            printf("%s error %lu\n", argv[i], (unsigned long)GetLastError());
            failed = 1;
        }
    }
    return failed;
}
