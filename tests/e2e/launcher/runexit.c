/* Runs a command line, waits for it and prints its full 32-bit exit code as
   "exit=0xXXXXXXXX" (a Unix status keeps only 8 bits).

   The command line is taken verbatim from the variable RUNEXIT_CMDLINE when it is set:
   Wine builds a program's command line from its Unix arguments and quotes each one that
   holds a blank, so text handed over as arguments would reach the program quoted once
   more than a user would type it. Without the variable the rest of runexit's own
   command line is run. Both are taken and handed on in their wide form, as a user's shell
   does, so that a character outside the ANSI code page reaches the program as typed. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static const wchar_t* SkipFirstArgument(const wchar_t* s)
{
    if (*s == L'"') {
        ++s;
        while (*s && *s != L'"') ++s;
        if (*s) ++s;
    } else {
        while (*s && *s != L' ' && *s != L'\t') ++s;
    }
    while (*s == L' ' || *s == L'\t') ++s;
    return s;
}

int main(void)
{
    static wchar_t cmd[32768];
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    DWORD code = 0;
    DWORD n = GetEnvironmentVariableW(L"RUNEXIT_CMDLINE", cmd, sizeof cmd / sizeof cmd[0]);
    if (n >= sizeof cmd / sizeof cmd[0]) {
        printf("error=command line too long\n");
        return 1;
    }
    if (n == 0)
        lstrcpynW(cmd, SkipFirstArgument(GetCommandLineW()), sizeof cmd / sizeof cmd[0]);
    /* The program started is not to see the variable (it may start runexit itself). */
    SetEnvironmentVariableW(L"RUNEXIT_CMDLINE", NULL);
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessW(NULL, cmd, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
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
