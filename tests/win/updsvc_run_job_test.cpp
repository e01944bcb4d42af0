#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"
#include "updsvc/update_run.h"
#include "installed/program_log.h"
#include "vpu/update_service_records.h"

namespace {

// hold_file.exe waits until "<file>.release" appears or its seconds have passed.
std::string HoldFileProgram()
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string s = self;
    return s.substr(0, s.rfind('\\')) + "\\..\\bin\\hold_file.exe";
}

// The process id the run's log names for the started program, 0 when none.
DWORD StartedProcess(const std::string& log)
{
    const std::string mark = "started from the checked copy, process ";
    const size_t at = log.find(mark);
    return at == std::string::npos ? 0 : (DWORD)strtoul(log.c_str() + at + mark.size(), nullptr, 10);
}

}  // namespace

// A run inside its job: one that ends by itself gives its exit code; one that passes the
// time limit is ended with its job, the end logged only when the program is gone; one
// that cannot start is refused as such.
TEST(UpdsvcRunJob, TheTimeLimitEndsTheRunAndIsLogged)
{
    const struct Case {
        const char* name;
        bool release;  // the program is told to end at once
        DWORD limitMs;
        const char* program;  // nullptr: hold_file.exe
        bool ends;
        uint32_t reason;
        const char* logged;
    } cases[] = {
        {"ends by itself", true, 10 * 60 * 1000, nullptr, true, 0, "Run: the installer started from the checked copy"},
        {"passes the limit", false, 300, nullptr, false, vpu::ReasonTimeLimit,
         "ERROR:Run, the installer passed the time limit of 300 ms"},
        {"cannot start", true, 1000, "missing.exe", false, vpu::ReasonStart, "ERROR:Run, cannot start '"},
    };
    for (const Case& c : cases) {
        Scratch s("runjob");
        const std::string held = s.Path("held.txt");
        if (c.release) s.Write("held.txt.release", "");
        const std::string program = c.program ? s.Path(c.program) : HoldFileProgram();
        const std::string commandLine = "\"" + program + "\" \"" + held + "\" 120";
        installed::ProgramLog log(s.Dir(), "test.log");
        uint32_t exitCode = 77, reason = 0;
        EXPECT_EQ(c.ends, updsvc::RunInJob(program, commandLine, s.Dir(), "", c.limitMs, log, exitCode, reason))
            << c.name;
        EXPECT_EQ(c.reason, reason) << c.name;
        EXPECT_EQ(c.ends ? 0u : 77u, exitCode) << c.name;
        const std::string text = ReadWholeFile(s.Path("test.log"));
        EXPECT_NE(std::string::npos, text.find(c.logged)) << c.name << "\n" << text;
        EXPECT_EQ(c.reason == vpu::ReasonTimeLimit, text.find("time limit") != std::string::npos) << c.name;
        if (c.reason == vpu::ReasonTimeLimit) {
            // Ended, not left running: the process is gone and let go of the file it held.
            EXPECT_NE(std::string::npos, text.find("; its job was ended\r\n")) << text;
            const DWORD pid = StartedProcess(text);
            ASSERT_NE(0u, pid) << text;
            HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
            if (p) {
                EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(p, 0));
                CloseHandle(p);
            }
            HANDLE f = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
            EXPECT_NE(INVALID_HANDLE_VALUE, f);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        }
    }
}

namespace {

const char* const kJobChildFolder = "UPDSVC_JOB_CHILD_FOLDER";

}  // namespace

// Run by the test below in a process of its own: a run whose program waits two minutes.
TEST(UpdsvcRunJob, DISABLED_ChildHoldsAProgramInItsJob)
{
    char folder[MAX_PATH] = "";
    ASSERT_NE(0u, GetEnvironmentVariableA(kJobChildFolder, folder, sizeof folder));
    const std::string program = HoldFileProgram(), held = std::string(folder) + "\\held.txt";
    installed::ProgramLog log(folder, "child.log");
    uint32_t exitCode = 0, reason = 0;
    updsvc::RunInJob(program, "\"" + program + "\" \"" + held + "\" 120", folder, "", 10 * 60 * 1000, log, exitCode,
                     reason);
}

// The service ended while its installer runs (killed, or ended by the system) takes the
// installer with it: the run's job ends what it holds when its last handle closes.
TEST(UpdsvcRunJob, KillingTheServiceEndsItsInstaller)
{
    Scratch s("jobkill");
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string line = std::string("\"") + self +
                       "\" --gtest_also_run_disabled_tests --gtest_filter=UpdsvcRunJob.DISABLED_ChildHoldsAProgramInItsJob";
    SetEnvironmentVariableA(kJobChildFolder, s.Dir().c_str());
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA(kJobChildFolder, nullptr);
    CloseHandle(pi.hThread);
    DWORD pid = 0;
    for (int i = 0; i < 600 && !pid; i++) {
        pid = StartedProcess(ReadWholeFile(s.Path("child.log")));
        if (!pid) Sleep(100);
    }
    HANDLE held = pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hProcess);
    ASSERT_NE(0u, pid) << ReadWholeFile(s.Path("child.log"));
    ASSERT_NE(nullptr, held);
    // Left to itself the program waits two minutes; the job's end comes at once.
    const DWORD waited = WaitForSingleObject(held, 60000);
    s.Write("held.txt.release", "");
    if (waited != WAIT_OBJECT_0) WaitForSingleObject(held, 60000);
    CloseHandle(held);
    EXPECT_EQ(WAIT_OBJECT_0, waited);
}
