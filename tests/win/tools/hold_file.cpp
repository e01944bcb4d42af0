// Holds a file open without sharing, as a running program holds its own files, for the
// tests of replacing files in use: hold_file.exe PATH [SECONDS]. Opens PATH (creating
// it when missing), prints "held PATH", then waits until the signal file PATH.release
// appears or SECONDS (default 60, at most 600) have passed, and closes it. Exit code 0,
// or 1 with "error=0x..." when the file cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        printf("usage: hold_file.exe PATH [SECONDS]\n");
        return 2;
    }
    const std::string path = argv[1];
    int seconds = argc > 2 ? atoi(argv[2]) : 60;
    if (seconds <= 0 || seconds > 600) seconds = 60;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        printf("error=0x%08lX\n", (unsigned long)GetLastError());
        fflush(stdout);
        return 1;
    }
    printf("held %s\n", path.c_str());
    fflush(stdout);
    const std::string signal = path + ".release";
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < (DWORD)seconds * 1000) {
        if (GetFileAttributesA(signal.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(50);
    }
    CloseHandle(h);
    printf("released\n");
    fflush(stdout);
    return 0;
}
