#include <windows.h>

#include <gtest/gtest.h>

#include "driver_fake_context.h"
#include "orlin/config/operations.h"
#include "orlin/driver/install_hand_over.h"
#include "orlin/driver/switches.h"
#include "orlin/packages/part_manager.h"
#include "vpu/cmdline.h"
#include "vpu/path_join.h"

using namespace orlin;

namespace {

// Splits the text and runs the first pass at once. The second is a separate call, so a test can
// look at the state between the two or add to it.
struct Passes {
    // Stands before ctx, which keeps its address: members are built in this order and destroyed in
    // reverse, so the log outlives its user.
    vpu::SetupLog log;
    FakeContext ctx{&log};
    std::vector<std::string> rest;

    explicit Passes(const std::string& text)
    {
        // The folders are set before the pass because path values are expanded while it runs:
        // %ROPATH% becomes C:\inst.
        ctx.programFolder = "C:\\prog";
        ctx.installFolder = "C:\\inst";
        rest = FirstSwitchPass(ctx, nullptr, vpu::SplitCommandLine(text));
    }
    void Second() { SecondSwitchPass(ctx, rest); }
};

}  // namespace

TEST(DriverSwitches, FirstPassOperationsAndSources)
{
    // rest holds the arguments left for the second pass, in their order and spelling. A later
    // operation replaces an earlier one but does not undo its side effects: /v /uninstall ends as
    // an uninstall with noLog still set. /update picks the Internet as source unless /sfx came
    // before it.
    struct Case {
        const char* text;
        uint32_t op;
        uint32_t source;
        bool noLog;
        uint32_t ui;
        std::vector<std::string> rest;
    } cases[] = {
        {"", OpUnknown, SourceNone, false, UiGui, {}},
        {"/forceinstall", OpInstall, SourceNone, false, UiGui, {}},
        {"/update", OpUpdate, SourceInet, false, UiGui, {}},
        {"/sfx /update", OpUpdate, SourceSfx, false, UiGui, {}},  // an sfx source stays
        {"/checkupdate", OpCheckUpdate, SourceInet, false, UiGui, {}},
        {"/downloadpkgs", OpGetPackages, SourceInet, false, UiGui, {}},
        {"/repair", OpRepair, SourceSfx, false, UiGui, {}},
        {"/refresh", OpInstallPackages, SourceNone, false, UiGui, {}},
        {"/setproxy", OpProxyDialog, SourceNone, true, UiGui, {}},
        {"/setqdxpxy", OpQdxProxyDialog, SourceNone, true, UiGui, {}},
        {"/getvpus", OpGetPackageList, SourceNone, true, UiGui, {}},
        {"/stopstat", OpStopStatistics, SourceNone, true, UiGui, {}},
        {"/showsummary", OpShowSummary, SourceNone, true, UiGui, {}},
        {"/updatevantry", OpUpdateVantry, SourceNone, true, UiGui, {}},
        {"/installnpd", OpInstallNpd, SourceNone, false, UiGui, {}},
        {"/version", OpShowVersion, SourceNone, true, UiGui, {}},
        {"/checkpushreq abc", OpCheckPushRequest, SourceNone, true, UiVerySilent, {}},
        {"/v /uninstall", OpUninstall, SourceNone, true, UiGui, {}},  // the last one wins
        {"/uninstall /v", OpShowVersion, SourceNone, true, UiGui, {}},
        {"-UNINSTALL /gui word /foo", OpUninstall, SourceNone, false, UiGui, {"/gui", "word", "/foo"}},
        {"/sfxstorage", OpUnknown, SourceNone, false, UiGui, {"/sfxstorage"}},  // no value: no effect
        {"/sfxstorage C:\\stage /silent", OpUnknown, SourceInet, false, UiGui, {"/silent"}},
        {"/checkpushreq", OpUnknown, SourceNone, false, UiGui, {"/checkpushreq"}},
    };
    for (const Case& c : cases) {
        Passes r(c.text);
        EXPECT_EQ(c.op, r.ctx.operation) << c.text;
        EXPECT_EQ(c.source, r.ctx.installSource) << c.text;
        EXPECT_EQ(c.noLog, r.ctx.noLog) << c.text;
        EXPECT_EQ(c.ui, r.ctx.uiMode) << c.text;
        EXPECT_EQ(c.rest, r.rest) << c.text;
    }
}

TEST(DriverSwitches, FirstPassValuesAndLogLines)
{
    Passes r("/sfxstorage %ROPATH%\\stage\\ /srcpath D:\\src /hwnd 4294967298 /oem acme /oembundle b1 "
          "/checkpushreq \"req text\" /tray /change");
    EXPECT_EQ("C:\\inst\\stage", r.ctx.stagingFolder);  // through ExpandPath
    EXPECT_EQ("D:\\src", r.ctx.sourcePath);
    EXPECT_EQ(2u, r.ctx.parentWindow);  // low 32 bits
    EXPECT_EQ("acme", r.ctx.oemId);
    EXPECT_EQ("b1", r.ctx.oemBundle);
    EXPECT_EQ("req text", r.ctx.pushRequest);
    EXPECT_TRUE(r.ctx.tray);
    EXPECT_FALSE(r.ctx.confirmQuit);
    EXPECT_EQ(OpChange, r.ctx.operation);
    EXPECT_TRUE(r.rest.empty());
    EXPECT_TRUE(LogHasLine(r.log, "DldSrc set to inet"));
    EXPECT_TRUE(LogHasLine(r.log, "Operation set to INST_OP_[11]"));
    EXPECT_TRUE(LogHasLine(r.log, "Operation set to INST_OP_CHANGE"));

    Passes bad("/hwnd notanumber");
    EXPECT_EQ(0u, bad.ctx.parentWindow);
}

TEST(DriverSwitches, SecondPass)
{
    struct Case {
        const char* text;
        uint32_t ui;
        bool rebootAllowed;
    } quiet[] = {
        {"/silent /progress", UiProgress, false},
        {"/progress /silent", UiSilent, false},
        {"/verysilent /silent", UiVerySilent, false},
        {"/silent /verysilent", UiVerySilent, false},  // admin.ini's CmdLine=/verysilent after a typed /silent
        {"/progress", UiGui, true},
        {"-SILENT", UiSilent, false},
        {"/verysilent /gui", UiGui, false},
        {"/noreboot", UiGui, false},
    };
    for (const Case& c : quiet) {
        Passes r(c.text);
        r.Second();
        EXPECT_EQ(c.ui, r.ctx.uiMode) << c.text;
        EXPECT_EQ(c.rebootAllowed, r.ctx.rebootAllowed) << c.text;
    }

    Passes r("/destpath \"C:\\My Folder\" /savelog C:\\x.log /nolog /overwrite /updsvcuser u /updsvcpwd p "
          "/uninstwiz /foo plain -Bar /BAZ");
    r.ctx.strings[{0x0409, 3601}] = "Uninstall";
    r.Second();
    EXPECT_EQ("C:\\My Folder", r.ctx.installFolder);
    EXPECT_EQ("C:\\x.log", r.ctx.saveLogPath);
    EXPECT_TRUE(r.ctx.noLog);
    EXPECT_TRUE(r.ctx.overwrite);
    EXPECT_EQ("u", r.ctx.updSvcUser);
    EXPECT_EQ("p", r.ctx.updSvcPassword);
    EXPECT_EQ(kChoiceUninstall | kChoiceUpdate | kChoiceRepair | kChoiceChange, r.ctx.maintenanceChoices);
    EXPECT_EQ("Uninstall", r.ctx.windowTitle);
    EXPECT_TRUE(LogHasLine(r.log, "Ignoring cmdline switch: /foo"));
    EXPECT_TRUE(LogHasLine(r.log, "Ignoring cmdline switch: /Bar"));  // as read, only the "-" turned
    EXPECT_TRUE(LogHasLine(r.log, "Ignoring cmdline switch: /BAZ"));
    for (const vpu::LogEntry& e : r.log.Entries())
        EXPECT_EQ(std::string::npos, e.text.find("plain")) << e.text;
}

// A switch that takes a value has no effect as the last argument, in either pass, and
// is not reported as unknown.
TEST(DriverSwitches, ValueSwitchAsLastArgument)
{
    // The last entry puts another switch in front, so the missing value is also met when the
    // argument is not alone on the line. -OEM checks the other sign and upper case.
    const char* texts[] = {"/oem", "/oembundle", "/sfxstorage", "/srcpath", "/hwnd", "/checkpushreq", "-OEM",
                           "/lang", "/destpath", "/savelog", "/updsvcuser", "/updsvcpwd", "/silent /oem"};
    for (const char* text : texts) {
        Passes r(text);
        r.Second();
        EXPECT_TRUE(r.ctx.oemId.empty()) << text;
        EXPECT_TRUE(r.ctx.stagingFolder.empty()) << text;
        EXPECT_TRUE(r.ctx.saveLogPath.empty()) << text;
        // Still the folder set by Passes: /destpath without a value must not empty it.
        EXPECT_EQ("C:\\inst", r.ctx.installFolder) << text;
        EXPECT_EQ(OpUnknown, r.ctx.operation) << text;
        // /lang without a value leaves the language alone, so there is nothing to normalise.
        EXPECT_EQ(0, r.ctx.normaliseCalls) << text;
        for (const vpu::LogEntry& e : r.log.Entries())
            EXPECT_EQ(std::string::npos, e.text.find("Ignoring")) << text << ": " << e.text;
    }
}

// The OEM id becomes part of file names (the reboot marker), of the product key and of
// command lines: a value that could lead out of the folder or split a command line is
// refused with a line and the run goes on.
TEST(DriverSwitches, OemIdMustBeAPlainName)
{
    struct { const char* id; bool taken; } cases[] = {
        {"acme", true}, {"Acme_2.1", true}, {"..\\x", false}, {"a\\b", false}, {"a/b", false},
        {"c:x", false}, {"..", false}, {"a..b", false}, {"..\\..\\x", false}, {"acme.1", true},
        {"a b", false}, {"x /forceinstall", false}, {"012345678901234567890123456789012", false},
    };
    for (const auto& c : cases) {
        Passes r(std::string("/oem \"") + c.id + "\" /update");
        EXPECT_EQ(c.taken ? c.id : "", r.ctx.oemId) << c.id;
        EXPECT_EQ(OpUpdate, r.ctx.operation) << c.id;  // the run goes on
        EXPECT_TRUE(r.rest.empty()) << c.id;
        EXPECT_EQ(!c.taken, LogHasLine(r.log, std::string("ERROR:FirstSwitchPass, OEM id '") + c.id +
                                              "' refused: only letters, digits, '_', '-' and '.' are allowed"))
            << c.id;
    }
}

TEST(DriverSwitches, LanguageIsReadThenNormalised)
{
    // The digits are read as hexadecimal: 41b gives 0x041B. The fake context notes that value and
    // then settles on 0x0409, which shows that normalising comes after reading.
    Passes r("/lang 41b");
    r.Second();
    EXPECT_EQ(1, r.ctx.normaliseCalls);
    EXPECT_EQ(0x041B, r.ctx.languageBeforeNormalise);
    EXPECT_EQ(0x0409, r.ctx.language);

    // A three-letter language code is accepted as well and leads to the same kind of id.
    Passes cze("/lang CZE");
    cze.Second();
    EXPECT_EQ(0x0405, cze.ctx.languageBeforeNormalise);

    Passes none("/lang");
    none.Second();
    EXPECT_EQ(0, none.ctx.normaliseCalls);
}

TEST(DriverSwitches, CommandLineForLogMasksThePassword)
{
    // Only the value is replaced: the switch keeps its sign and case, and the other arguments keep
    // their quotes. A quoted password with a blank counts as one value, so no second half is left
    // behind. Without a value there is nothing to mask.
    struct { const char* in; const char* out; } cases[] = {
        {"/update /verysilent", "/update /verysilent"},
        {"/updsvcuser bob /updsvcpwd s3cret /silent", "/updsvcuser bob /updsvcpwd *** /silent"},
        {"-UPDSVCPWD \"a b\" /x \"C:\\a b\"", "-UPDSVCPWD *** /x \"C:\\a b\""},
        {"/updsvcpwd", "/updsvcpwd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, CommandLineForLog(c.in)) << c.in;
}

TEST(DriverOperations, Names)
{
    // A number without a name is printed in brackets, so the log still tells which operation it
    // was. The gaps lie between named numbers: 11 has no name, 9 and 14 do.
    struct { uint32_t op; const char* name; } cases[] = {
        {0, "INST_OP_UNKNOWN"}, {1, "INST_OP_[1]"}, {2, "INST_OP_INSTALL"}, {3, "INST_OP_UNINSTALL"},
        {4, "INST_OP_UPDATE"}, {5, "INST_OP_REPAIR"}, {6, "INST_OP_CHANGE"}, {7, "INST_OP_UPDATE_GET_PACKAGES"},
        {8, "INST_OP_UPDATE_INSTALL_PACKAGES"}, {9, "INST_OP_CHECK_UPDATE"}, {11, "INST_OP_[11]"},
        {14, "INST_OP_PROXYDLG"}, {15, "INST_OP_[15]"}, {16, "INST_OP_[16]"}, {17, "INST_OP_[17]"},
        {19, "INST_OP_NP_INSTALLDB"}, {20, "INST_OP_QDXPXYDLG"}, {21, "INST_OP_[21]"}, {99, "INST_OP_[99]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, OperationName(c.op));
    // These are C strings, so the texts have to be compared and not the pointers.
    EXPECT_STREQ("none", SourceName(0));
    EXPECT_STREQ("sfx", SourceName(1));
    EXPECT_STREQ("inet", SourceName(2));
    EXPECT_STREQ("???", SourceName(3));
}

TEST(DriverSwitches, PartSwitchesSelectThatPartOnly)
{
    struct { const char* sw; int part; } cases[] = {{"/updatevps", PartVps}, {"/updatenews", PartNews}, {"/updatenpd", PartNpd}};
    for (const auto& c : cases) {
        vpu::SetupLog log;
        FakeContext ctx(&log);
        PartManagerPDA parts(log);
        // The program is selected from the start. Without this the loop below could not show that
        // a part switch also clears what was selected before.
        ASSERT_TRUE(parts.partSelection.Test(PartProgram));
        std::vector<std::string> rest = FirstSwitchPass(ctx, &parts, {c.sw});
        EXPECT_TRUE(rest.empty()) << c.sw;
        // Goes through every slot, so a part that stays selected next to the wanted one is found
        // too.
        for (int slot = 0; slot < kPartSlotCount; slot++)
            EXPECT_EQ(slot == c.part, parts.partSelection.Test((uint32_t)slot)) << c.sw << " slot " << slot;
    }
}

TEST(DriverSwitches, HandOverCarriesTheRunsDecisions)
{
    // What the new build reads from the command line the old build gives it: the same
    // quiet class, folder, OEM id and administrator's file as the old build acted on.
    struct Case {
        const char* arguments;
        bool wizardAnswered;
        uint32_t ui, expectedUi;
        const char *folder, *oem, *admin;
    } cases[] = {
        {"/forceinstall /sfx", false, UiVerySilent, UiVerySilent, "C:\\Data", "", "C:\\sfx dir"},
        {"/forceinstall", false, UiSilent, UiSilent, "C:\\Program Files\\Corvane", "ACME-2", ""},
        {"/forceinstall", false, UiProgress, UiProgress, "D:\\x y", "", ""},
        {"/forceinstall", true, UiGui, UiProgress, "C:\\Corvane Chosen", "", ""},
        // The old build's own switches come first; its decisions, given after them, win.
        {"/forceinstall /destpath C:\\typed /silent", false, UiVerySilent, UiVerySilent, "C:\\Typed Folder", "",
         "C:\\orlin-bin\\"},
    };
    for (const Case& c : cases) {
        HandOverFacts facts;
        facts.wizardAnswered = c.wizardAnswered;
        facts.uiMode = c.ui;
        facts.installFolder = c.folder;
        facts.oemId = c.oem;
        facts.adminSource = c.admin;
        const std::string line = HandOverArguments(c.arguments, facts);
        Passes p(line);
        p.ctx.installed = false;
        p.ctx.installSource = SourceSfx;
        p.Second();
        EXPECT_EQ(c.expectedUi, p.ctx.uiMode) << line;
        EXPECT_EQ(c.folder, p.ctx.installFolder) << line;
        EXPECT_EQ(c.oem, p.ctx.oemId) << line;
        const std::string admin = vpu::StripTrailingBackslashes(c.admin);
        EXPECT_EQ(admin.empty() ? "C:\\prog" : admin, p.ctx.ExpandPath("%ADMINSRCPATH%")) << line;
    }
}
