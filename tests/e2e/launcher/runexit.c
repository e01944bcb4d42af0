/* Runs the command line that follows its own name, waits for it and prints its
   full 32-bit exit code as "exit=0xXXXXXXXX" (a Unix status keeps only 8 bits). */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static const char* SkipFirstArgument(const char* s)
{
    if (*s == '"') {
        ++s;
        while (*s && *s != '"') ++s;
        if (*s) ++s;
    } else {
        while (*s && *s != ' ' && *s != '\t') ++s;
    }
    while (*s == ' ' || *s == '\t') ++s;
    return s;
}

int main(void)
{
    char cmd[32768];
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    DWORD code = 0;
    lstrcpynA(cmd, SkipFirstArgument(GetCommandLineA()), sizeof cmd);
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        printf("error=%lu\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &code);
    printf("exit=0x%08lX\n", code);
    fflush(stdout);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
