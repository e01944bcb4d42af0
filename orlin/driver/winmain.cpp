// Entry point of the installer: builds the process-wide objects and runs one operation;
// the result code is the exit code.
#include <windows.h>

#include <string>
#include <vector>

#include "orlin/driver/setup_main.h"
#include "win32/system_library.h"

// The arguments as typed, in the ANSI code page without the system's best-fit mapping: a
// character the code page cannot hold becomes "?", which no path may hold, instead of a
// look-alike that names another folder (or a quote that splits the line otherwise).
// Empty when the wide command line is not there (the 95 family).
static std::string ArgumentsWithoutBestFit()
{
    const wchar_t* w = GetCommandLineW();
    if (!w || !*w)
        return std::string();
    // The program name, as WinMain leaves it out: quoted, or up to the first blank.
    if (*w == L'"') {
        for (w++; *w && *w != L'"'; w++) {
        }
        if (*w)
            w++;
    } else {
        while (*w && *w != L' ' && *w != L'\t')
            w++;
    }
    while (*w == L' ' || *w == L'\t')
        w++;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::vector<char> out((size_t)n);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w, -1, out.data(), n, "?", nullptr) <= 0)
        return std::string();
    return std::string(out.data());
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    // The installer runs from the setup's unpacking folder: system libraries come from the
    // system folder only.
    win32::RestrictLibrarySearch();
    orlin::SetupObjects* objects = new orlin::SetupObjects;
    std::string arguments = ArgumentsWithoutBestFit();
    if (arguments.empty() && commandLine)
        arguments = commandLine;
    vpu::Result result = orlin::RunSetup(*objects, instance, arguments);
    delete objects;
    return (int)result;
}
