/* Runs a command line, waits for it and prints its full 32-bit exit code as
   "exit=0xXXXXXXXX" (a Unix status keeps only 8 bits).

   The command line is taken verbatim from the variable RUNEXIT_CMDLINE when it is set:
   Wine builds a program's command line from its Unix arguments and quotes each one that
   holds a blank, so text handed over as arguments would reach the program quoted once
   more than a user would type it. Without the variable the rest of runexit's own
   command line is run. */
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
    static char cmd[32768];
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    DWORD code = 0;
    DWORD n = GetEnvironmentVariableA("RUNEXIT_CMDLINE", cmd, sizeof cmd);
    if (n >= sizeof cmd) {
        printf("error=command line too long\n");
        return 1;
    }
    if (n == 0)
        lstrcpynA(cmd, SkipFirstArgument(GetCommandLineA()), sizeof cmd);
    /* The program started is not to see the variable (it may start runexit itself). */
    SetEnvironmentVariableA("RUNEXIT_CMDLINE", NULL);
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
