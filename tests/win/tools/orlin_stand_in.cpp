// Stands in for the installer "orlin.exe" in the tests of the setup-interface library.
// Each run appends one line "size=<size of its own file> cmd=<its command line>" to
// "stand_in.calls" beside it, then does what group [Run<n>] of "stand_in.ini" beside it
// says for the n-th run: "Create" names an empty file to create beside it, "CopySelf" a
// file beside it to copy its own program file to, "Exit" is the exit code in
// hexadecimal (default 20000001, nothing done).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vpu/path_join.h"
#include "win32/file.h"

int main()
{
    char self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, n < MAX_PATH ? n : 0);
    std::string folder = path.substr(0, path.rfind('\\'));
    const std::string calls = vpu::JoinPath(folder, "stand_in.calls");
    const std::string ini = vpu::JoinPath(folder, "stand_in.ini");

    int run = 1;
    if (FILE* f = fopen(calls.c_str(), "rb")) {
        for (int c; (c = fgetc(f)) != EOF;)
            if (c == '\n') run++;
        fclose(f);
    }
    uint64_t size = 0;
    {
        win32::File me;
        if (me.OpenRead(path)) me.Size(size);
    }
    if (FILE* f = fopen(calls.c_str(), "ab")) {
        fprintf(f, "size=%llu cmd=%s\n", (unsigned long long)size, GetCommandLineA());
        fclose(f);
    }

    const std::string group = "Run" + std::to_string(run);
    char text[MAX_PATH];
    GetPrivateProfileStringA(group.c_str(), "Create", "", text, sizeof text, ini.c_str());
    if (text[0]) {
        win32::File created;
        created.CreateAlways(vpu::JoinPath(folder, text));
    }
    GetPrivateProfileStringA(group.c_str(), "CopySelf", "", text, sizeof text, ini.c_str());
    if (text[0])
        CopyFileA(path.c_str(), vpu::JoinPath(folder, text).c_str(), FALSE);
    GetPrivateProfileStringA(group.c_str(), "Exit", "20000001", text, sizeof text, ini.c_str());
    ExitProcess((UINT)strtoul(text, nullptr, 16));
}
