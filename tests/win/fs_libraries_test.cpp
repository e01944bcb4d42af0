// Shared-library counts, self-registration now and at the next log-on, and the
// system's temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include "fs_test_files.h"
#include "orlin/config/registry.h"
#include "orlin/fs/library_registration.h"
#include "orlin/fs/pending_replacements.h"
#include "orlin/fs/shared_dlls.h"
#include "orlin/fs/staging_folder.h"
#include "win32/reg_key.h"

using namespace orlin;

namespace {

const char* const kSharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char* const kSelfRegKey = "Software\\OrlinFsSelfReg";

bool HasSharedValue(const std::string& path) { return reg::Exists(HKEY_LOCAL_MACHINE, kSharedDlls, path.c_str()); }

void SetSharedCount(const std::string& path, uint32_t count)
{
    win32::RegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_LOCAL_MACHINE, kSharedDlls, KEY_SET_VALUE));
    ASSERT_EQ(ERROR_SUCCESS, key.SetDword(path.c_str(), count));
}

// The calls the test library counted.
uint32_t Calls(const char* name)
{
    win32::RegKey key;
    uint32_t n = 0;
    if (key.Open(HKEY_CURRENT_USER, kSelfRegKey, KEY_QUERY_VALUE) == ERROR_SUCCESS) key.QueryDword(name, n);
    return n;
}

class FsLibraries : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg::DeleteTree(HKEY_CURRENT_USER, kSelfRegKey);
        // A copy in a folder with blanks, so that its path needs quoting.
        library = dir.Folder("Lib Folder") + "\\fs_selfreg.dll";
        ASSERT_TRUE(CopyFileA((TestProgramFolder() + "\\fs_selfreg.dll").c_str(), library.c_str(), FALSE));
    }
    void TearDown() override
    {
        reg::DeleteTree(HKEY_CURRENT_USER, kSelfRegKey);
        win32::RegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, kSharedDlls, KEY_SET_VALUE) == ERROR_SUCCESS) key.DeleteValue(library.c_str());
        if (key.Open(HKEY_LOCAL_MACHINE, kRunOnceKey, KEY_SET_VALUE) == ERROR_SUCCESS) key.DeleteValue("qdxtest.dll");
    }

    FsScratch dir{"libs"};
    std::string library;
    vpu::SetupLog log;
};

}  // namespace

TEST_F(FsLibraries, SharedCountsRiseFallAndVanishAtOne)
{
    EXPECT_EQ(0u, GetSharedCount(library));
    EXPECT_EQ(0u, DecrementSharedCount(library));  // no value: nothing happens
    EXPECT_FALSE(HasSharedValue(library));

    EXPECT_EQ(0u, IncrementSharedCount(library));
    EXPECT_EQ(0u, IncrementSharedCount(library));
    EXPECT_EQ(0u, IncrementSharedCount(library));
    EXPECT_EQ(3u, GetSharedCount(library));
    EXPECT_EQ(0u, DecrementSharedCount(library));
    EXPECT_EQ(2u, GetSharedCount(library));
    SetSharedCount(library, 1);
    EXPECT_EQ(0u, DecrementSharedCount(library));
    EXPECT_FALSE(HasSharedValue(library));
}

TEST_F(FsLibraries, RegistersNowThroughTheExportedEntry)
{
    EXPECT_EQ(0u, RegisterLibrary(log, library, false, "qdxtest.dll", dir.Dir()));
    EXPECT_EQ(1u, Calls("registered"));
    EXPECT_TRUE(LogHasLine(log, "DllRegisterServer success"));

    // A failing entry point is logged with its result; the call still gives 0.
    reg::WriteDword(log, HKEY_CURRENT_USER, kSelfRegKey, "result", 0x80004005, false);
    EXPECT_EQ(0u, RegisterLibrary(log, library, false, "qdxtest.dll", dir.Dir()));
    EXPECT_EQ(2u, Calls("registered"));
    EXPECT_TRUE(LogHasLine(log, "Error calling DllRegisterServer: " + library + ", error code: 0x80004005"));
    EXPECT_EQ(vpu::LogMinimal, log.Entries().back().level);

    // Not a library, or no file at all: skipped without a line.
    vpu::SetupLog quiet;
    EXPECT_EQ(0u, RegisterLibrary(quiet, dir.Write("plain.dll", "not a library"), false, "qdxtest.dll", dir.Dir()));
    EXPECT_EQ(0u, RegisterLibrary(quiet, dir.Path("missing.dll"), false, "qdxtest.dll", dir.Dir()));
    EXPECT_TRUE(quiet.Entries().empty());
    EXPECT_FALSE(reg::Exists(HKEY_LOCAL_MACHINE, kRunOnceKey, "qdxtest.dll"));
}

TEST_F(FsLibraries, DeferredRegistrationWritesRunOnceOnce)
{
    const std::string programFolder = dir.Folder("Program Folder");
    dir.Write("Program Folder\\qdxRegSvr.exe", "MZ");
    const std::string program = ShortPath(programFolder + "\\qdxRegSvr.exe");
    ASSERT_EQ(std::string::npos, program.find(' '));

    EXPECT_EQ(0u, RegisterLibrary(log, library, true, "qdxtest.dll", programFolder));
    std::string command;
    reg::ReadText(log, HKEY_LOCAL_MACHINE, kRunOnceKey, "qdxtest.dll", command);
    EXPECT_EQ(program + " \"" + library + "\"", command);
    EXPECT_EQ(0u, Calls("registered"));

    // An existing value is left as it stands.
    reg::WriteText(log, HKEY_LOCAL_MACHINE, kRunOnceKey, "qdxtest.dll", "earlier", false);
    EXPECT_EQ(0u, RegisterLibrary(log, dir.Path("other.dll"), true, "qdxtest.dll", programFolder));
    reg::ReadText(log, HKEY_LOCAL_MACHINE, kRunOnceKey, "qdxtest.dll", command);
    EXPECT_EQ("earlier", command);

    // A quoted path stays as given; a program path without a short form keeps its
    // blanks inside quotes.
    EXPECT_EQ(program + " \"C:\\a b\\x.dll\"", DeferredRegistrationCommand(programFolder, "\"C:\\a b\\x.dll\""));
    EXPECT_EQ("\"C:\\No Such Folder\\qdxRegSvr.exe\" \"C:\\x.dll\"",
              DeferredRegistrationCommand("C:\\No Such Folder", "C:\\x.dll"));
}

TEST_F(FsLibraries, UnregisterLeavesALibraryOthersStillUse)
{
    SetSharedCount(library, 2);
    EXPECT_EQ(0u, UnregisterLibrary(log, library, false));
    EXPECT_EQ(0u, Calls("unregistered"));
    EXPECT_TRUE(log.Entries().empty());

    EXPECT_EQ(0u, UnregisterLibrary(log, library, true));
    EXPECT_EQ(1u, Calls("unregistered"));
    EXPECT_TRUE(LogHasLine(log, "DllUnregisterServer success"));

    SetSharedCount(library, 1);
    reg::WriteDword(log, HKEY_CURRENT_USER, kSelfRegKey, "result", 0x80004005, false);
    EXPECT_EQ(0u, UnregisterLibrary(log, library, false));
    EXPECT_EQ(2u, Calls("unregistered"));
    EXPECT_TRUE(LogHasLine(log, "Error calling DllUnregisterServer"));
}

TEST(FsTempFolder, TempThenTmpThenCTemp)
{
    char oldTemp[MAX_PATH] = "", oldTmp[MAX_PATH] = "";
    const bool hadTemp = GetEnvironmentVariableA("TEMP", oldTemp, sizeof oldTemp) > 0;
    const bool hadTmp = GetEnvironmentVariableA("TMP", oldTmp, sizeof oldTmp) > 0;
    FsScratch dir("temp");
    const std::string tmp = dir.Folder("tmp");

    SetEnvironmentVariableA("TEMP", nullptr);
    SetEnvironmentVariableA("TMP", tmp.c_str());
    EXPECT_EQ(tmp, GetSystemTempFolder());
    EXPECT_EQ(tmp + "\\x.ini", GetSystemTempFolder("x.ini"));

    // References are expanded; TEMP comes before TMP.
    SetEnvironmentVariableA("ORLIN_FS_TEMP", dir.Dir().c_str());
    SetEnvironmentVariableA("TEMP", "%ORLIN_FS_TEMP%\\tmp\\");
    EXPECT_EQ(tmp, GetSystemTempFolder());

    // Neither set, or a folder that does not exist: C:\TEMP, made when missing.
    SetEnvironmentVariableA("TEMP", nullptr);
    SetEnvironmentVariableA("TMP", nullptr);
    const bool cTempExisted = FsScratch::Exists("C:\\TEMP");
    if (!cTempExisted) {
        EXPECT_EQ("C:\\TEMP", GetSystemTempFolder());
        EXPECT_TRUE(FsScratch::Exists("C:\\TEMP"));
        RemoveDirectoryA("C:\\TEMP");
    }
    SetEnvironmentVariableA("TEMP", dir.Path("gone").c_str());
    EXPECT_EQ("C:\\TEMP", GetSystemTempFolder());
    if (!cTempExisted) RemoveDirectoryA("C:\\TEMP");

    SetEnvironmentVariableA("ORLIN_FS_TEMP", nullptr);
    SetEnvironmentVariableA("TEMP", hadTemp ? oldTemp : nullptr);
    SetEnvironmentVariableA("TMP", hadTmp ? oldTmp : nullptr);
}
