// The installer command lines of the setup-interface library, read back by the
// installer's own switch passes, and the values it takes from the uninstall string and
// setup.ini.
#include <windows.h>

#include <gtest/gtest.h>

#include "driver_fake_context.h"
#include "orlin/config/operations.h"
#include "orlin/driver/switches.h"
#include "installed/command_line.h"
#include "installed/hand_over.h"
#include "vantry/installer_run.h"
#include "vpu/oem_id.h"
#include "vpu/cmdline.h"

using namespace orlin;

TEST(VantryCommand, InstallerReadsTheModeAndSwitchesTheCallerMeant)
{
    const struct {
        const char* operation;
        int mode;
        const char* switches;
        uint32_t op;
        uint32_t ui;
        bool overwrite;
    } cases[] = {
        {"/downloadpkgs", installed::ModeUser, "/progress", OpGetPackages, UiProgress, false},
        {"/downloadpkgs", installed::ModeAutomatic, nullptr, OpGetPackages, UiVerySilent, false},
        {"/refresh", installed::ModeUser, "/progress /overwrite", OpInstallPackages, UiProgress, true},
        {"/refresh", installed::ModeUser, "-OVERWRITE", OpInstallPackages, UiSilent, true},  // the retry without "/progress"
        {"/refresh", installed::ModeAutomatic, "/overwrite", OpInstallPackages, UiVerySilent, true},
        {"/refresh", installed::ModeAutomatic, "/progress", OpInstallPackages, UiVerySilent, false},
    };
    for (const auto& c : cases) {
        std::string command, why;
        ASSERT_TRUE(installed::BuildInstallerCommand("C:\\Program Files\\P\\Setup\\orlin.exe", c.operation, c.mode, false,
                                                  c.switches, command, why))
            << why;
        std::vector<std::string> args = vpu::SplitCommandLine(command);
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args[0], "C:\\Program Files\\P\\Setup\\orlin.exe");
        args.erase(args.begin());
        vpu::SetupLog log;
        FakeContext ctx(&log);
        SecondSwitchPass(ctx, FirstSwitchPass(ctx, nullptr, args));
        EXPECT_EQ(ctx.operation, c.op) << command;
        EXPECT_EQ(ctx.uiMode, c.ui) << command;
        EXPECT_EQ(ctx.overwrite, c.overwrite) << command;
        EXPECT_FALSE(ctx.rebootAllowed) << command;  // the tray updater handles the restart
    }
}

TEST(VantryCommand, RefusesModesAndSwitchTextsOutsideTheContract)
{
    const struct {
        int mode;
        bool allowNone;
        const char* switches;
    } cases[] = {
        {0, false, nullptr},       {3, false, nullptr},          {-1, true, nullptr},
        {1, false, "\"/progress\""}, {1, false, "/progress \"C:\\x y\""}, {1, false, "/savelog C:\\x.log"},
        {1, false, "/oem"},        {2, false, "progress"},       {2, false, "/progress;calc"},
    };
    for (const auto& c : cases) {
        std::string command = "x", why;
        EXPECT_FALSE(installed::BuildInstallerCommand("C:\\S\\orlin.exe", "/refresh", c.mode, c.allowNone, c.switches,
                                                   command, why))
            << c.mode << " " << (c.switches ? c.switches : "(none)");
        EXPECT_TRUE(command.empty());
        EXPECT_FALSE(why.empty());
    }
    std::string command, why;
    EXPECT_TRUE(installed::BuildInstallerCommand("C:\\S\\orlin.exe", "/setproxy", installed::ModeNone, true, "", command, why));
    EXPECT_EQ(command, "\"C:\\S\\orlin.exe\" /setproxy");
}

TEST(VantryCommand, OemIdsAndPartBuilds)
{
    for (const char* id : {"ACME", "oem_2-b", "acme.1", "01234567890123456789012345678901"})
        EXPECT_TRUE(vpu::IsPlainOemId(id)) << id;
    for (const char* id : {"", "a b", "x\"", "..\\x", "a/b", "c:", "..", "a..b", "012345678901234567890123456789012"})
        EXPECT_FALSE(vpu::IsPlainOemId(id)) << id;

    const struct {
        const char* text;
        bool ok;
        int32_t build;
    } cases[] = {
        {"av_pda_palm-1a", true, 0x1a}, {"orlin-3", true, 3}, {"x-7ffffffe", true, 0x7ffffffe},
        {"a-b-5", true, 0xb},  // the version follows the first "-", as the installer reads it
        {"av_pda_palm", false, 0}, {"av_pda_palm-", false, 0}, {"x-ffffffff", false, 0}, {"x--3", false, 0},
        {"x-zz", false, 0},
    };
    for (const auto& c : cases) {
        int32_t build = -5;
        EXPECT_EQ(installed::ParsePartBuild(c.text, build), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(build, c.build) << c.text;
        }
    }
}

// The consent prompt's start takes the program and its parameters apart.
TEST(VantryCommand, ParametersAfterTheProgramName)
{
    struct { const char* command; const char* parameters; } cases[] = {
        {"\"C:\\Program Files\\P\\Setup\\orlin.exe\" /uninstall /oem X", "/uninstall /oem X"},
        {"\"C:\\a b\\orlin.exe\"", ""},
        {"C:\\Setup\\orlin.exe  /refresh /verysilent", "/refresh /verysilent"},
        {"\"C:\\unclosed /x", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.parameters, installed::ParametersOf(c.command)) << c.command;
}
