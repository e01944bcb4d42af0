// Starting a program through the consent prompt's verb and the facts the decision reads.
// Wine has no User Account Control: "runas" starts the program at once, which lets the
// handle, the wait and the exit code be checked for real.
#include <windows.h>

#include <gtest/gtest.h>

#include "win32/elevation.h"
#include "win32/system_library.h"

TEST(Elevation, RunAsStartsTheProgramAndHandsBackItsExitCode)
{
    const std::string cmd = win32::SystemLibraryPath("cmd.exe");
    ASSERT_FALSE(cmd.empty());
    HANDLE process = win32::StartElevated(cmd.c_str(), "/c exit 7", "C:\\");
    ASSERT_NE(nullptr, process) << GetLastError();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 60000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(7u, code);
    CloseHandle(process);

    EXPECT_EQ(nullptr, win32::StartElevated("C:\\no such folder\\none.exe", "", "C:\\"));
    EXPECT_NE(0u, GetLastError());
}

TEST(Elevation, SystemLibrariesComeFromTheSystemFolder)
{
    HMODULE version = win32::LoadSystemLibrary("version.dll");
    ASSERT_NE(nullptr, version);
    char path[MAX_PATH] = "";
    GetModuleFileNameA(version, path, sizeof path);
    EXPECT_EQ(0, lstrcmpiA(path, win32::SystemLibraryPath("version.dll").c_str())) << path;
    EXPECT_EQ(nullptr, win32::LoadSystemLibrary("no_such_library_here.dll"));
}
