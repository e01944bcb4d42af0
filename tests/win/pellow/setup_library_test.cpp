// One update run through the setup library's double: the calls in their order, the
// status mapping, the library's self-replacement and the failures.
#include <gtest/gtest.h>

#include "pellow/res/resource.h"
#include "pellow/setup_library.h"
#include "sandbox.h"

using pellow_test::Sandbox;
using Calls = std::vector<std::string>;

TEST(PellowSetupLibrary, CallOrderOfRuns)
{
    struct Case {
        const char* name;
        pellow::UpdateMode mode;
        const char* packagesResult;
        const char* filesStatusWithSwitch;
        Calls calls;
    } cases[] = {
        {"user, new files", pellow::kModeUserRequested, "0x20000000", "0",
         {"vantryStartStat(0)", "vantryUpdatePackages(0,/progress,0,1)", "vantryGimmePathToVantryVpu(0,64000)",
          "vantryUpdateFilesEx(0,/progress /overwrite,0,1)", "vantryIsRebootNeeded(0)",
          "vantryStopStat(0,0x20000000)"}},
        {"automatic, nothing new", pellow::kModeAutomatic, "0x20000001", "0",
         {"vantryStartStat(0)", "vantryUpdatePackages(0,-,0,2)", "vantryGimmePathToVantryVpu(0,64000)"}},
        {"automatic, file update retried without switch", pellow::kModeAutomatic, "0x20000000", "2",
         {"vantryStartStat(0)", "vantryUpdatePackages(0,-,0,2)", "vantryGimmePathToVantryVpu(0,64000)",
          "vantryUpdateFilesEx(0,/overwrite,0,2)", "vantryUpdateFilesEx(0,-,0,2)", "vantryIsRebootNeeded(0)"}},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.Answer("PackagesResult", c.packagesResult);
        box.Answer("UpdateFilesStatusWithSwitch", c.filesStatusWithSwitch);
        uint32_t result = 0;
        bool restart = true;
        EXPECT_EQ(0u, pellow::RunUpdate(box.library(), c.mode, result, restart)) << c.name;
        EXPECT_FALSE(restart) << c.name;
        EXPECT_EQ(c.calls, box.Calls()) << c.name;
    }
}

TEST(PellowSetupLibrary, StatusMappingAndRestart)
{
    EXPECT_EQ(0u, pellow::MapLibraryStatus(0));
    EXPECT_EQ(1460u, pellow::MapLibraryStatus(1));
    EXPECT_EQ(5555u, pellow::MapLibraryStatus(2));
    EXPECT_EQ(5555u, pellow::MapLibraryStatus(-1));

    Sandbox box;
    box.Answer("UpdatePackagesStatus", "1");
    uint32_t result = 0;
    bool restart = false;
    EXPECT_EQ(1460u, pellow::RunUpdate(box.library(), pellow::kModeUserRequested, result, restart));
    // A failed package update skips the rest but still closes the statistics.
    EXPECT_EQ((Calls{"vantryStartStat(0)", "vantryUpdatePackages(0,/progress,0,1)", "vantryStopStat(0,0x20000001)"}),
              box.Calls());

    Sandbox rebooting;
    rebooting.Answer("PackagesResult", "0x20000000");
    rebooting.Answer("RebootNeeded", "1");
    rebooting.Answer("UpdateFilesStatus", "2");
    EXPECT_EQ(5555u, pellow::RunUpdate(rebooting.library(), pellow::kModeAutomatic, result, restart));
    EXPECT_TRUE(restart);
}

TEST(PellowSetupLibrary, MissingLibraryOrExportFails)
{
    Sandbox box;
    uint32_t result = 0;
    bool restart = false;
    EXPECT_NE(0u, pellow::RunUpdate(box.root + "Setup\\Missing.dll", pellow::kModeUserRequested, result, restart));
    EXPECT_EQ("", pellow::ProgramVersionText(box.root + "Setup\\Missing.dll"));
    // A library without the exports: Install Aide's stand-in.
    EXPECT_NE(0u, pellow::RunUpdate(box.root + "Instaide.dll", pellow::kModeAutomatic, result, restart));
}

TEST(PellowSetupLibrary, VersionTextAndProxyAnswer)
{
    Sandbox box;
    box.Answer("Build", "7");
    EXPECT_EQ("4.1.7", pellow::ProgramVersionText(box.library()));
    box.Answer("PartVersionsStatus", "3");
    EXPECT_EQ("", pellow::ProgramVersionText(box.library()));
}

TEST(PellowSetupLibrary, SetProxyMessages)
{
    Sandbox box;
    struct { const char* library; const char* answer; int message; } cases[] = {
        {"Setup\\Vantry.dll", "0", 0},
        {"Setup\\Vantry.dll", "4", IDS_NO_PROXY_DIALOG},
        {"Setup\\Vantry.dll", "-1", IDS_NO_PROXY_DIALOG},  // an answer, not a missing library
        {"Setup\\Missing.dll", "0", IDS_NO_SETUP_LIBRARY},
        {"Instaide.dll", "0", IDS_NO_SETUP_LIBRARY},  // no such export
    };
    for (const auto& c : cases) {
        box.Answer("ProxyDialog", c.answer);
        EXPECT_EQ(c.message, pellow::ShowProxyDialog(box.root + c.library)) << c.library << " " << c.answer;
    }
    EXPECT_EQ(109, IDS_NO_PROXY_DIALOG);
    EXPECT_EQ(110, IDS_NO_SETUP_LIBRARY);
}

TEST(PellowSetupLibrary, NewLibraryReplacesTheOldOne)
{
    Sandbox box;
    std::string fresh = box.root + "vantry.new";
    std::string bytes = pellow_test::ReadFileText(box.library()) + "NEWCOPY";
    pellow_test::WriteFileText(fresh, bytes);
    box.Answer("NewLibrary", fresh);
    box.Answer("PackagesResult", "0x20000000");
    uint32_t result = 0;
    bool restart = false;
    EXPECT_EQ(0u, pellow::RunUpdate(box.library(), pellow::kModeAutomatic, result, restart));
    EXPECT_EQ(bytes, pellow_test::ReadFileText(box.library()));
    EXPECT_EQ(5u, box.Calls().size());  // the file update ran on the new copy
}

TEST(PellowSetupLibrary, LockedLibraryFailsAfterTenTries)
{
    Sandbox box;
    std::string fresh = box.root + "vantry.new";
    pellow_test::WriteFileText(fresh, "new");
    HANDLE lock = CreateFileA(box.library().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    DWORD start = GetTickCount();
    uint32_t status = pellow::ReplaceFile(fresh, box.library());
    DWORD took = GetTickCount() - start;
    CloseHandle(lock);
    // The rename over a file held open without sharing is refused one way or the other.
    EXPECT_TRUE(status == ERROR_SHARING_VIOLATION || status == ERROR_ACCESS_DENIED) << status;
    EXPECT_GE(took, 1700u);
    EXPECT_NE("new", pellow_test::ReadFileText(box.library()));
}

// What a crash half way through the library's replacement can leave, and the run after it;
// a library that works stays as it is, whatever copy was fetched beside it.
TEST(PellowSetupLibrary, DamagedOrHalfReplacedLibraryIsMendedBeforeTheRun)
{
    enum Fetched { kHalf, kWhole, kOther };
    struct Case {
        const char* name;
        bool truncatedTemp, truncatedLibrary;
        Fetched fetched;
        bool runWorks;
    } cases[] = {
        {"a half-written temporary copy beside a whole library", true, false, kHalf, true},
        {"a truncated library and the fetched copy", false, true, kWhole, true},
        {"a truncated library and a truncated fetched copy", true, true, kHalf, false},
        {"a whole library and another sound fetched copy", false, false, kOther, true},
    };
    for (const Case& c : cases) {
        Sandbox box;
        const std::string whole = pellow_test::ReadFileText(box.library());
        const std::string half = whole.substr(0, whole.size() / 2);
        // Still a loadable library with the exports, but not the same file.
        const std::string other = whole + std::string(512, 'x');
        if (c.truncatedTemp) pellow_test::WriteFileText(box.library() + ".new", half);
        pellow_test::WriteFileText(box.root + "Setup\\vantry.ovr",
                                   c.fetched == kWhole ? whole : c.fetched == kOther ? other : half);
        if (c.truncatedLibrary) pellow_test::WriteFileText(box.library(), half);
        uint32_t result = 0;
        bool restart = false;
        uint32_t status = pellow::RunUpdate(box.library(), pellow::kModeAutomatic, result, restart);
        EXPECT_EQ(c.runWorks, status == 0) << c.name << ": " << status;
        EXPECT_EQ(c.runWorks, !box.Calls().empty()) << c.name;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((box.library() + ".new").c_str())) << c.name;
        if (c.runWorks) {
            EXPECT_TRUE(whole == pellow_test::ReadFileText(box.library())) << c.name << ": not the library that worked";
        }
    }
}

// The replacing process killed at any moment of the copy: the library is the old one or
// the new one, whole, and the next run works.
TEST(PellowSetupLibrary, KilledWhileReplacingTheLibraryTheNextRunWorks)
{
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    Sandbox box;
    // A large new copy (the library with padding, still loadable) keeps the copy going.
    const std::string bigger = pellow_test::ReadFileText(box.library()) + std::string(48 << 20, 'x');
    const std::string fresh = box.root + "vantry.big";
    pellow_test::WriteFileText(fresh, bigger);
    SetEnvironmentVariableA("PELLOW_REPLACE_SOURCE", fresh.c_str());
    SetEnvironmentVariableA("PELLOW_REPLACE_TARGET", box.library().c_str());
    std::string line = std::string("\"") + self + "\" --gtest_filter=PellowReplaceHelper.*";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA("PELLOW_REPLACE_SOURCE", nullptr);
    // Killed once the temporary copy exists: the copy is under way or just done.
    const std::string temp = box.library() + ".new";
    for (int i = 0; i < 600 && GetFileAttributesA(temp.c_str()) == INVALID_FILE_ATTRIBUTES; i++) Sleep(50);
    TerminateProcess(pi.hProcess, 9);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    uint32_t result = 0;
    bool restart = false;
    EXPECT_EQ(0u, pellow::RunUpdate(box.library(), pellow::kModeUserRequested, result, restart));
    EXPECT_FALSE(box.Calls().empty());
}

// The child of the test above: replaces the library again and again until it is killed.
TEST(PellowReplaceHelper, ReplaceUntilKilled)
{
    char source[MAX_PATH], target[MAX_PATH];
    if (!GetEnvironmentVariableA("PELLOW_REPLACE_SOURCE", source, sizeof source) ||
        !GetEnvironmentVariableA("PELLOW_REPLACE_TARGET", target, sizeof target)) {
        GTEST_SKIP() << "run by KilledWhileReplacingTheLibraryTheNextRunWorks only";
    }
    for (int i = 0; i < 200; i++) pellow::ReplaceFile(source, target, 1, 0);
}
