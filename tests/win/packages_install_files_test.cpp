// Files no longer selected, and the administrator's files beside admin.ini.
#include <windows.h>

#include <gtest/gtest.h>

#include "config_test_fixture.h"
#include "orlin/config/operations.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/pending_replacements.h"
#include "orlin/net/downloader.h"
#include "orlin/net/progress_reporter.h"
#include "orlin/packages/package_tables.h"

using cfgtest::ConfigRun;

namespace {

struct EngineRun : ConfigRun {
    explicit EngineRun(const std::string& root) : ConfigRun(root), files(log, pending, needReboot)
    {
        parts.BindEngine(downloader, files, progress);
        CreateDirectoryA(context.ExpandPath("%RWPATH%").c_str(), nullptr);
    }
    bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    orlin::Downloader downloader;
    orlin::PendingReplacements pending;
    bool needReboot = false;
    orlin::FileOps files;
    orlin::QuietProgress progress;
};

struct InstallFilesTest : ::testing::Test {
    void SetUp() override { root = cfgtest::MakeScratch("instfiles"); }
    void TearDown() override { cfgtest::RemoveTree(root); }
    std::string root;
};

}  // namespace

// A file of the table outside the selection goes, unless its flags keep it.
TEST_F(InstallFilesTest, UnselectedFilesAreRemovedUnlessKept)
{
    struct Case {
        uint32_t flags[3];
        bool selected[3];
        bool left[3];
        int removed;
    };
    const Case cases[] = {
        {{0x20, 0x20, 0x20}, {false, false, false}, {false, false, false}, 3},
        {{0x20, 0x21, 0x01}, {false, false, false}, {false, true, true}, 1},
        {{0x20, 0x20, 0x20}, {false, true, false}, {false, true, false}, 2},
        {{0x00, 0x00, 0x00}, {true, true, true}, {true, true, true}, 0},
    };
    for (const Case& c : cases) {
        EngineRun run(root);
        orlin::FileDef table[orlin::kFileCount];
        vpu::BitSet selected(orlin::kFileCount);
        for (int f = 0; f < orlin::kFileCount; f++) {
            table[f] = orlin::kFileTable[f];
            table[f].flags = c.flags[f];
            if (c.selected[f]) selected.Set(f);
            cfgtest::WriteFile(run.parts.FilePath(f), "installed");
        }
        EXPECT_EQ(c.removed, run.parts.RemoveUnselectedFiles(selected, table, orlin::kFileCount));
        for (int f = 0; f < orlin::kFileCount; f++) {
            const std::string path = run.parts.FilePath(f);
            EXPECT_EQ(c.left[f], run.Exists(path)) << c.removed << " " << table[f].name;
            EXPECT_EQ(!c.left[f], LogHasLine(run.log, "Removing obsolete program file: " + path)) << table[f].name;
            DeleteFileA(path.c_str());
        }
    }
}

// Tasks.xml goes to the program folder and qdxResp.dat to the data folder, from the
// administrator's folder for an install and from the installer's folder otherwise.
TEST_F(InstallFilesTest, AdministratorFilesFollowAdminIniTheSourceAndTheProgramPart)
{
    struct Case {
        const char* adminIni;  // nullptr: none
        uint32_t operation;
        bool program;
        const char* tasks;     // what %ROPATH%\Tasks.xml holds afterwards, nullptr: none
        const char* responses;  // the same for %RWPATH%\qdxResp.dat
        bool responsesHeld = false;  // qdxResp.dat open without sharing (the program runs)
        bool tasksMissing = false;   // no Tasks.xml where it is copied from
    };
    const Case cases[] = {
        {nullptr, orlin::OpInstall, true, nullptr, nullptr},
        {"", orlin::OpInstall, true, nullptr, nullptr},
        {"[Admin]\r\n", orlin::OpInstall, true, "admin tasks", "admin responses"},
        {"[Admin]\r\n", orlin::OpInstall, false, "admin tasks", nullptr},
        {"[Admin]\r\n", orlin::OpInstallPackages, true, "local tasks", "local responses"},
        // Held: the new responses wait beside it for the restart, the old ones stay till then.
        {"[Admin]\r\n", orlin::OpInstall, true, "admin tasks", "old responses", true},
        // A copy that fails is logged and the run goes on.
        {"[Admin]\r\n", orlin::OpInstall, true, nullptr, "admin responses", false, true},
    };
    for (const Case& c : cases) {
        cfgtest::RemoveTree(root);
        CreateDirectoryA(root.c_str(), nullptr);
        EngineRun run(root);
        // An installed product fetching from the Internet: the administrator's folder is
        // Setup\admin, the installer's folder "." another one.
        run.context.installed = true;
        run.context.installSource = orlin::SourceInet;
        run.context.operation = c.operation;
        const std::string admin = run.context.ExpandPath("%ADMINSRCPATH%");
        ASSERT_NE(admin, run.context.ExpandPath("."));
        CreateDirectoryA(admin.c_str(), nullptr);
        if (c.adminIni) cfgtest::WriteFile(admin + "\\admin.ini", c.adminIni);
        if (!c.tasksMissing) cfgtest::WriteFile(admin + "\\Tasks.xml", "admin tasks");
        cfgtest::WriteFile(admin + "\\qdxResp.dat", "admin responses");
        cfgtest::WriteFile(run.context.ExpandPath(".", "Tasks.xml"), "local tasks");
        cfgtest::WriteFile(run.context.ExpandPath(".", "qdxResp.dat"), "local responses");
        run.parts.partSelection.ClearAll();
        run.parts.partSelection.Set(orlin::PartSetup);
        if (c.program) run.parts.partSelection.Set(orlin::PartProgram);

        const std::string tasks = run.context.ExpandPath("%ROPATH%", "Tasks.xml");
        const std::string responses = run.context.ExpandPath("%RWPATH%", "qdxResp.dat");
        const std::string staged = run.context.ExpandPath("%RWPATH%", "qdxResp1.dat");
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.responsesHeld) {
            cfgtest::WriteFile(responses, "old responses");
            held = CreateFileA(responses.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        }
        EXPECT_EQ(0u, run.parts.CopyAdminFiles());
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        const std::string what = std::string(c.adminIni ? c.adminIni : "(none)") + " op " + std::to_string(c.operation);
        EXPECT_EQ(c.tasks != nullptr, run.Exists(tasks)) << what;
        if (c.tasks) {
            EXPECT_EQ(c.tasks, cfgtest::ReadFile(tasks)) << what;
        }
        EXPECT_EQ(c.responses != nullptr, run.Exists(responses)) << what;
        if (c.responses) {
            EXPECT_EQ(c.responses, cfgtest::ReadFile(responses)) << what;
        }
        EXPECT_FALSE(run.Exists(staged)) << what;
        EXPECT_EQ(c.responsesHeld, run.pending.IsPending(responses)) << what;
        for (const auto& r : run.pending.Renames()) EXPECT_EQ("admin responses", cfgtest::ReadFile(r.existing)) << what;
        EXPECT_EQ(c.tasksMissing, LogHasLine(run.log, "Copy admin file: " + admin + "\\Tasks.xml->" + tasks +
                                                          ", result: 0x00000002"))
            << what;
    }
}
