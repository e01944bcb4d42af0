// Starting a program through the consent prompt's verb and the facts the decision reads.
// Wine has no User Account Control: "runas" starts the program at once, which lets the
// handle, the wait and the exit code be checked for real.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "installed/installer_launch.h"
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

namespace {

// What the shell was asked to run, and how it answers.
struct ShellCall {
    int calls = 0;
    DWORD size = 0, mask = 0;
    std::string verb, file, parameters, folder;
    BOOL answer = TRUE;
    HANDLE process = nullptr;
    DWORD error = 0;
} shell;

BOOL WINAPI RecordShellExecuteEx(SHELLEXECUTEINFOA* info)
{
    shell.calls++;
    shell.size = info->cbSize;
    shell.mask = info->fMask;
    shell.verb = info->lpVerb ? info->lpVerb : "(none)";
    shell.file = info->lpFile ? info->lpFile : "";
    shell.parameters = info->lpParameters ? info->lpParameters : "";
    shell.folder = info->lpDirectory ? info->lpDirectory : "";
    info->hProcess = shell.process;
    SetLastError(shell.error);
    return shell.answer;
}

}  // namespace

// The consent prompt comes only with the "runas" verb; the handle (and so the wait and the
// exit code) only when the call keeps the process open and returns once it has started.
TEST(Elevation, AsksTheShellForTheConsentPromptAndTheProcess)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // any handle stands for the process
    ASSERT_NE(nullptr, event);
    const struct {
        const char* name;
        BOOL answer;
        HANDLE process;
        DWORD error;
        HANDLE returned;
        DWORD lastError;
    } cases[] = {
        {"started", TRUE, event, 0, event, 0},
        {"declined at the prompt", FALSE, nullptr, ERROR_CANCELLED, nullptr, ERROR_CANCELLED},
        {"started without a handle", TRUE, nullptr, 0, nullptr, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        shell = ShellCall();
        shell.answer = c.answer;
        shell.process = c.process;
        shell.error = c.error;
        HANDLE h = win32::StartElevatedThrough(RecordShellExecuteEx, "C:\\Setup\\orlin.exe", "/uninstall", "C:\\Setup");
        EXPECT_EQ(c.returned, h) << c.name;
        if (!h) {
            EXPECT_EQ(c.lastError, GetLastError()) << c.name;
        }
        EXPECT_EQ(1, shell.calls) << c.name;
        EXPECT_EQ(sizeof(SHELLEXECUTEINFOA), shell.size) << c.name;
        EXPECT_EQ("runas", shell.verb) << c.name;
        EXPECT_EQ((DWORD)SEE_MASK_NOCLOSEPROCESS, shell.mask & SEE_MASK_NOCLOSEPROCESS) << c.name;
        EXPECT_EQ((DWORD)SEE_MASK_NOASYNC, shell.mask & SEE_MASK_NOASYNC) << c.name;
        EXPECT_EQ((DWORD)SEE_MASK_FLAG_NO_UI, shell.mask & SEE_MASK_FLAG_NO_UI) << c.name;
        EXPECT_EQ("C:\\Setup\\orlin.exe", shell.file) << c.name;
        EXPECT_EQ("/uninstall", shell.parameters) << c.name;
        EXPECT_EQ("C:\\Setup", shell.folder) << c.name;
    }
    CloseHandle(event);
}

// Both ways of loading a system library: through the search flag, and by full path where
// the system lacks it. A library beside this program (found there by its bare name) is
// not one of the system's and loads neither way.
TEST(Elevation, SystemLibrariesComeFromTheSystemFolder)
{
    const struct {
        const char* name;
        HMODULE (*load)(const char*);
    } loaders[] = {
        {"search flag", win32::LoadSystemLibrary},
        {"full path", win32::LoadSystemLibraryByPath},
    };
    for (const auto& l : loaders) {
        HMODULE version = l.load("version.dll");
        ASSERT_NE(nullptr, version) << l.name;
        char path[MAX_PATH] = "";
        GetModuleFileNameA(version, path, sizeof path);
        EXPECT_EQ(0, lstrcmpiA(path, win32::SystemLibraryPath("version.dll").c_str())) << l.name << ": " << path;
        EXPECT_EQ(nullptr, l.load("no_such_library_here.dll")) << l.name;
        HMODULE beside = l.load("fs_selfreg.dll");
        EXPECT_EQ(nullptr, beside) << l.name;
        if (beside) FreeLibrary(beside);
    }
    HMODULE bare = LoadLibraryA("fs_selfreg.dll");
    EXPECT_NE(nullptr, bare) << "the library beside the tests is found by its bare name";
    if (bare) FreeLibrary(bare);
}

// A run's launch starts the program the way it was decided, and starts nothing for a run
// that is skipped or belongs to the update service.
TEST(Elevation, LaunchStartsTheWayTheRunDecided)
{
    const std::string cmd = win32::SystemLibraryPath("cmd.exe");
    ASSERT_FALSE(cmd.empty());
    const std::string line = "\"" + cmd + "\" /c exit 9";
    const struct {
        vpu::InstallerStart how;
        uint32_t started;
    } cases[] = {
        {vpu::InstallerStart::Direct, 0},
        {vpu::InstallerStart::RunAs, 0},
        {vpu::InstallerStart::Skip, ERROR_ELEVATION_REQUIRED},
        {vpu::InstallerStart::Service, ERROR_ELEVATION_REQUIRED},
    };
    for (const auto& c : cases) {
        const char* name = vpu::InstallerStartName(c.how);
        win32::Process process;
        EXPECT_EQ(c.started, installed::InstallerLaunch(c.how).Start(cmd.c_str(), line.c_str(), "/c exit 9", "C:\\", process))
            << name;
        EXPECT_EQ(c.started == 0, process.IsOpen()) << name;
        if (!process.IsOpen()) continue;
        ASSERT_EQ(0u, process.Wait(60000)) << name;
        DWORD code = 0;
        EXPECT_EQ(0u, process.ExitCode(code)) << name;
        EXPECT_EQ(9u, code) << name;
    }
    // A program that is not there is an error either way, never a start without a process.
    for (vpu::InstallerStart how : {vpu::InstallerStart::Direct, vpu::InstallerStart::RunAs}) {
        win32::Process none;
        EXPECT_NE(0u, installed::InstallerLaunch(how).Start("C:\\no such folder\\none.exe", "none.exe", "", "C:\\", none))
            << vpu::InstallerStartName(how);
        EXPECT_FALSE(none.IsOpen()) << vpu::InstallerStartName(how);
    }
}
