#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "updsvc/run_folder.h"
#include "installed/program_log.h"

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

// The run folder of the service: a copy a cut-off run left is cleared, the held copy
// cannot be changed by anyone while the run holds it, and it goes with its folder after.
TEST(UpdsvcRunFolder, ACopyIsHeldUntilRemovedAndALeftoverIsCleared)
{
    Scratch s("runfolder");
    const std::string program = s.Write("orlin.exe", "MZ the installer's bytes");
    s.Folder("Update");
    s.Folder("Update\\Run");
    s.Write("Update\\Run\\orlin.exe", "left by a run that was cut off");
    installed::ProgramLog log(s.Dir(), "test.log");
    updsvc::RunFolder folder(s.Dir(), log);
    ASSERT_TRUE(folder.Make());
    std::string bytes;
    ASSERT_TRUE(folder.HoldCopy(program, "orlin.exe", bytes));
    EXPECT_EQ("MZ the installer's bytes", bytes);
    const std::string copy = folder.Path("orlin.exe");
    HANDLE w = CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, w);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    EXPECT_FALSE(MoveFileA(copy.c_str(), (copy + ".moved").c_str()));
    EXPECT_FALSE(DeleteFileA(copy.c_str()));
    EXPECT_FALSE(RemoveDirectoryA(s.Path("Update\\Run").c_str()));
    folder.Remove();
    EXPECT_FALSE(Exists(copy));
    EXPECT_FALSE(Exists(s.Path("Update\\Run")));
    EXPECT_TRUE(Exists(s.Path("Update")));  // the service's own folder stays
}

TEST(UpdsvcRunFolder, AnythingElseInTheFolderRefusesTheRun)
{
    Scratch s("runfolder");
    s.Folder("Update");
    s.Folder("Update\\Run");
    s.Write("Update\\Run\\version.dll", "planted");
    installed::ProgramLog log(s.Dir(), "test.log");
    updsvc::RunFolder folder(s.Dir(), log);
    EXPECT_FALSE(folder.Make());
    EXPECT_TRUE(Exists(s.Path("Update\\Run\\version.dll")));  // refused, not cleaned: nothing of it is ours
    const std::string text = [&] {
        win32::File f;
        std::string t(8192, '\0');
        DWORD n = 0;
        if (f.OpenRead(s.Path("test.log"))) f.Read(&t[0], (DWORD)t.size(), n);
        t.resize(n);
        return t;
    }();
    EXPECT_NE(std::string::npos, text.find("is not empty: 'version.dll' found; refused")) << text;
}
