// Starting a program with win32::Process: the command line, the folder, the handles it
// inherits or not, a wait with a limit and the full 32-bit exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "win32/process.h"
#include "win32/system_library.h"

namespace {

std::string SelfPath()
{
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    return std::string(self, n);
}

}  // namespace

TEST(Process, RunsInTheFolderGivenAndHandsBackTheExitCode)
{
    const std::string cmd = win32::SystemLibraryPath("cmd.exe");
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    const std::string folder = std::string(temp) + "process_test_folder";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string marker = folder + "\\marker.txt";
    DeleteFileA(marker.c_str());

    win32::Process p;
    const std::string line = "\"" + cmd + "\" /c echo here> marker.txt & exit 7";
    ASSERT_EQ(0u, p.Start(cmd.c_str(), line.c_str(), folder.c_str()));
    ASSERT_EQ(0u, p.Wait(INFINITE));
    DWORD code = 0;
    ASSERT_EQ(0u, p.ExitCode(code));
    EXPECT_EQ(7u, code);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(marker.c_str()));
    DeleteFileA(marker.c_str());
    RemoveDirectoryA(folder.c_str());

    // A program that does not exist: the system's error, never 0, and nothing to wait on.
    win32::Process none;
    EXPECT_EQ((uint32_t)ERROR_PATH_NOT_FOUND, none.Start("C:\\no such folder\\none.exe", "none.exe", nullptr));
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ((uint32_t)ERROR_INVALID_HANDLE, none.Wait(0));
}

// The child writes into an inherited pipe and, when asked to, then reads from a second
// one until the parent closes it, so it is surely running when the limited wait ends.
// A child that inherited nothing leaves the first pipe empty: once the parent closes its
// own end, the read sees the pipe's end.
struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    explicit Pipe(bool childReads)
    {
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        CreatePipe(&read, &write, &sa, 0);
        SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    }
    ~Pipe() { CloseEnd(read), CloseEnd(write); }
    static void CloseEnd(HANDLE& h)
    {
        if (h) CloseHandle(h);
        h = nullptr;
    }
};

std::string StartChild(win32::Process& child, win32::Process::Inherit inherit, bool hold, Pipe& out, Pipe& in)
{
    char value[64];
    snprintf(value, sizeof value, "%lu %lu %d", (unsigned long)(ULONG_PTR)out.write, (unsigned long)(ULONG_PTR)in.read,
             hold ? 1 : 0);
    SetEnvironmentVariableA("PROCESS_TEST_PIPES", value);
    const std::string self = SelfPath();
    const std::string line = "\"" + self + "\" --gtest_filter=ProcessChild.*";
    const uint32_t rc = child.Start(self.c_str(), line.c_str(), nullptr, inherit);
    SetEnvironmentVariableA("PROCESS_TEST_PIPES", nullptr);
    Pipe::CloseEnd(out.write);
    if (rc) return "not started";
    char got[8] = "";
    DWORD n = 0;
    ReadFile(out.read, got, 2, &n, nullptr);
    return std::string(got, n);
}

TEST(Process, InheritsHandlesOnlyWhenAskedAndWaitsWithALimit)
{
    Pipe out(false), in(true);
    win32::Process inheriting;
    ASSERT_EQ("ok", StartChild(inheriting, win32::Process::InheritHandles, true, out, in));
    EXPECT_EQ((uint32_t)WAIT_TIMEOUT, inheriting.Wait(200));
    DWORD code = 0;
    ASSERT_EQ(0u, inheriting.ExitCode(code));
    EXPECT_EQ((DWORD)STILL_ACTIVE, code);
    Pipe::CloseEnd(in.write);
    ASSERT_EQ(0u, inheriting.Wait(INFINITE));
    ASSERT_EQ(0u, inheriting.ExitCode(code));
    EXPECT_EQ(0x20000010u, code);

    Pipe out2(false), in2(true);
    win32::Process alone;
    EXPECT_EQ("", StartChild(alone, win32::Process::InheritNone, false, out2, in2));
    ASSERT_EQ(0u, alone.Wait(INFINITE));
    ASSERT_EQ(0u, alone.ExitCode(code));
    EXPECT_EQ(3u, code);
}

// The child of the test above.
TEST(ProcessChild, WriteAndHold)
{
    char value[64];
    if (!GetEnvironmentVariableA("PROCESS_TEST_PIPES", value, sizeof value))
        GTEST_SKIP() << "run by InheritsHandlesOnlyWhenAskedAndWaitsWithALimit only";
    unsigned long out = 0, in = 0;
    int hold = 0;
    sscanf(value, "%lu %lu %d", &out, &in, &hold);
    DWORD n = 0;
    WriteFile((HANDLE)(ULONG_PTR)out, "ok", 2, &n, nullptr);
    if (!hold)
        ExitProcess(3);
    char c;
    while (ReadFile((HANDLE)(ULONG_PTR)in, &c, 1, &n, nullptr) && n) {
    }
    ExitProcess(0x20000010u);
}
