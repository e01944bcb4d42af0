#include <windows.h>

#include <gtest/gtest.h>

#include "win32/reg_key.h"
#include "driver_fake_context.h"
#include "orlin/config/path_macros.h"
#include "vpu/path_join.h"

using namespace orlin;

TEST(DriverExpandPath, ProductMacros)
{
    vpu::SetupLog log;
    FakeContext ctx(&log);
    ctx.installFolder = "C:\\Inst";
    ctx.programFolder = "D:\\Prog";
    ctx.stagingFolder = "C:\\Temp\\_av_pdaI.tm~abcdef";
    struct { const char* path; const char* name; const char* out; } cases[] = {
        {"%SETUPPATH%", "setup.ini", "C:\\Inst\\Setup\\setup.ini"},
        {"%ROPATH%\\", "pellow.exe", "C:\\Inst\\pellow.exe"},
        {"%ROPATH%", nullptr, "C:\\Inst"},
        {"%RWPATH%", "corvane.prc", "C:\\Inst\\DATA\\corvane.prc"},
        {"%RWPATH%\\Skin", nullptr, "C:\\Inst\\DATA\\Skin"},
        {"%ADMINPATH%", "admin.ini", "C:\\Inst\\Setup\\admin\\admin.ini"},
        {"%QDXLOGPATH%", nullptr, "C:\\Inst\\DATA\\LOG"},
        {"%TEMP%", nullptr, "C:\\Temp\\_av_pdaI.tm~abcdef"},
        {"%TEMP%", "servers.def", "C:\\Temp\\_av_pdaI.tm~abcdef\\servers.def"},
        {".", "admin.ini", "D:\\Prog\\admin.ini"},
        {".\\sub\\", nullptr, "D:\\Prog\\sub"},
        {"%LANGPATH%\\sub", "help.txt", "C:\\Inst\\English\\help.txt"},  // the rest is dropped
        {"%setuppath%", nullptr, "%setuppath%"},                          // lower case: no macro
        {"C:\\plain\\\\", "x", "C:\\plain\\x"},
        {"", "x", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, ctx.ExpandPath(c.path, c.name)) << c.path;

    ctx.language = 0x0405;
    EXPECT_EQ("C:\\Inst", ctx.ExpandPath("%LANGPATH%"));
    ctx.installFolder = "C:\\Inst\\";
    EXPECT_EQ("C:\\Inst\\Setup", ctx.ExpandPath("%SETUPPATH%"));
}

TEST(DriverExpandPath, AdminSourceDependsOnInstalledAndSource)
{
    vpu::SetupLog log;
    FakeContext ctx(&log);
    ctx.installFolder = "C:\\Inst";
    ctx.programFolder = "D:\\Prog";
    struct { bool installed; uint32_t source; const char* out; } cases[] = {
        {true, SourceInet, "C:\\Inst\\Setup\\admin\\admin.ini"},
        {true, SourceNone, "C:\\Inst\\Setup\\admin\\admin.ini"},
        {true, SourceSfx, "D:\\Prog\\admin.ini"},
        {false, SourceInet, "D:\\Prog\\admin.ini"},
    };
    for (const auto& c : cases) {
        ctx.installed = c.installed;
        ctx.installSource = c.source;
        EXPECT_EQ(c.out, ctx.ExpandPath("%ADMINSRCPATH%", "admin.ini"));
    }
}

TEST(DriverExpandPath, EnvironmentVariables)
{
    vpu::SetupLog log;
    FakeContext ctx(&log);
    SetEnvironmentVariableA("ORLIN_TEST_DIR", "E:\\env");
    EXPECT_EQ("E:\\env\\x.txt", ctx.ExpandPath("%ORLIN_TEST_DIR%\\", "x.txt"));
    EXPECT_EQ("%ORLIN_NO_SUCH_VAR%\\a", ctx.ExpandPath("%ORLIN_NO_SUCH_VAR%\\a"));
}

TEST(DriverExpandPath, SystemMacros)
{
    char sys[MAX_PATH], win[MAX_PATH];
    GetSystemDirectoryA(sys, MAX_PATH);
    GetWindowsDirectoryA(win, MAX_PATH);
    EXPECT_EQ(std::string(sys) + "\\drivers", ExpandSystemMacros("%SYS%\\drivers"));
    EXPECT_EQ(std::string(win), ExpandSystemMacros("%WINDIR%"));
    EXPECT_EQ("%sys%\\x", ExpandSystemMacros("%sys%\\x"));     // case-sensitive
    EXPECT_EQ("C:\\%SYS%", ExpandSystemMacros("C:\\%SYS%"));   // only at the start

    std::string pf;
    win32::RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion") == ERROR_SUCCESS)
        key.QueryText("ProgramFilesDir", pf);
    EXPECT_EQ(vpu::JoinPath(pf, "\\Tessel Software\\Corvane PDA Edition"),
              ExpandSystemMacros("%PRGFILES%\\Tessel Software\\Corvane PDA Edition"));
}
