#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "acl_test_support.h"
#include "fs_test_files.h"
#include "installed/update_service.h"
#include "orlin/driver/update_service_setup.h"
#include "orlin/fs/pending_replacements.h"
#include "win32/security.h"

namespace {

struct Acl {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    bool isProtected = false;
    explicit Acl(const char* text)
    {
        BOOL present = FALSE, defaulted = FALSE;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        sd = win32::SecurityFromText(text);
        if (sd && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) &&
            GetSecurityDescriptorControl(sd, &control, &revision))
            isProtected = (control & SE_DACL_PROTECTED) != 0;
    }
    ~Acl() { LocalFree(sd); }
    // The rights allowed (or, with denied, refused) to the account named in text form.
    DWORD Mask(const char* account, bool denied = false) const { return AceMask(dacl, account, denied); }
};

}  // namespace

// What Windows enforces and Wine only stores: the service may be started and queried by the
// users and nothing more; the pipe refuses network logons and lets the users read and
// write; the run folder is SYSTEM's and the administrators'; the Setup folder is read and
// run by the users and written by nobody else, inheriting nothing from above.
TEST(DriverUpdateServiceSetup, SecurityDescriptorsGiveWhatTheyShould)
{
    Acl service(installed::kUpdateServiceSddl);
    ASSERT_NE(nullptr, service.dacl);
    EXPECT_EQ((DWORD)SERVICE_ALL_ACCESS, service.Mask("SY"));
    EXPECT_EQ((DWORD)SERVICE_ALL_ACCESS, service.Mask("BA"));
    const DWORD users = service.Mask("IU");
    EXPECT_EQ((DWORD)(SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG),
              users & (SERVICE_START | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
    EXPECT_EQ(0u, users & (SERVICE_STOP | SERVICE_CHANGE_CONFIG | DELETE | WRITE_DAC | WRITE_OWNER |
                           SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL));
    EXPECT_EQ(0u, service.Mask("WD") | service.Mask("BU"));

    Acl pipe(installed::kUpdateServicePipeSddl);
    EXPECT_EQ((DWORD)GENERIC_ALL, pipe.Mask("NU", true));  // network logons: nothing
    // Read and write data, never the right to make another instance of the pipe (generic
    // write would give it), and what the client asks for lies within that.
    const DWORD pipeUsers = pipe.Mask("IU");
    EXPECT_EQ(0x0012019bu, pipeUsers);
    EXPECT_EQ(0u, pipeUsers & (FILE_CREATE_PIPE_INSTANCE | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER));
    DWORD asked = installed::kUpdateServicePipeClientAccess;
    GENERIC_MAPPING files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&asked, &files);
    EXPECT_EQ(0u, asked & ~pipeUsers);
    EXPECT_EQ((DWORD)GENERIC_ALL, pipe.Mask("SY"));
    EXPECT_EQ(0u, pipe.Mask("WD"));

    Acl run(installed::kUpdateServiceFolderSddl);
    EXPECT_TRUE(run.isProtected);
    EXPECT_EQ((DWORD)FILE_ALL_ACCESS, run.Mask("SY"));
    EXPECT_EQ((DWORD)FILE_ALL_ACCESS, run.Mask("BA"));
    EXPECT_EQ(0u, run.Mask("BU") | run.Mask("IU") | run.Mask("WD"));

    for (const char* text : {installed::kSetupFolderSddl, installed::kProductFolderSddl, installed::kServiceFolderSddl}) {
        Acl folder(text);
        EXPECT_TRUE(folder.isProtected) << text;
        EXPECT_EQ((DWORD)(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE), folder.Mask("BU")) << text;
        EXPECT_EQ(0u, folder.Mask("BU") & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC)) << text;
        EXPECT_EQ(0u, folder.Mask("WD") | folder.Mask("IU") | folder.Mask("AU")) << text;
    }
}

TEST(DriverUpdateServiceSetup, ProtectingTheSetupFolderLeavesTheLibraryLogToTheUsers)
{
    FsScratch scratch;
    const std::string setup = scratch.Path("Setup");
    ASSERT_TRUE(CreateDirectoryA(setup.c_str(), nullptr));
    vpu::SetupLog log;
    ASSERT_EQ(0u, orlin::ProtectSetupFolder(log, setup));
    EXPECT_TRUE(LogHasLine(log, "ProtectSetupFolder: '" + setup + "' is written by SYSTEM and Administrators only"));
    EXPECT_TRUE(LogHasLine(log, "ShareSettingsFile: the users may modify '" + setup + "\\vantry.log'"));
}

namespace {

const char* const kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";

// The system's list of renames for the next start, put back as it was when the test ends.
class PendingRenamesKept {
public:
    PendingRenamesKept()
    {
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        DWORD size = 0;
        had_ = RegQueryValueExA(key_, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
        value_.resize(size);
        if (had_ && size)
            RegQueryValueExA(key_, "PendingFileRenameOperations", nullptr, nullptr, (BYTE*)&value_[0], &size);
    }
    ~PendingRenamesKept()
    {
        if (had_)
            RegSetValueExA(key_, "PendingFileRenameOperations", 0, REG_MULTI_SZ, (const BYTE*)value_.data(),
                           (DWORD)value_.size());
        else
            RegDeleteValueA(key_, "PendingFileRenameOperations");
        RegCloseKey(key_);
    }

private:
    HKEY key_ = nullptr;
    bool had_ = false;
    std::string value_;
};

}  // namespace

// The service program in use cannot be replaced: the new copy waits under the queued name
// with its rename recorded, no later run clears it or writes it again, and once the program
// can be written the copy goes. A killed run's unfinished copy is cleared; the queued one
// is not.
TEST(DriverUpdateServiceSetup, AProgramInUseIsReplacedAtTheRestartAndItsQueuedCopySurvivesTheRuns)
{
    PendingRenamesKept pending;
    FsScratch scratch;
    const std::string setup = scratch.Folder("Setup"), program = setup + "\\updsvc.exe";
    const std::string queued = program + ".queued", unfinished = program + ".tmp";
    const std::string carried = "the new service program";
    scratch.Write("Setup\\updsvc.exe", "the old service program");
    HANDLE running = CreateFileA(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, running);

    vpu::SetupLog log;
    const struct {
        const char* step;
        bool clearFirst;  // a run begins: the unfinished copy of a killed run is cleared
        const char* logged;
    } runs[] = {
        {"queued", false, "SetUpUpdateService: '%s' is in use; the new one replaces it at the next start of Windows"},
        {"the next run", true, "SetUpUpdateService: '%s.queued' already waits for the next start of Windows to "
                               "replace '%s'"},
    };
    for (const auto& r : runs) {
        if (r.clearFirst) {
            scratch.Write("Setup\\updsvc.exe.tmp", "half written");
            orlin::ClearUnfinishedServiceProgram(setup);
            EXPECT_FALSE(FsScratch::Exists(unfinished)) << r.step;
        }
        EXPECT_EQ(0u, orlin::WriteServiceProgram(log, program, carried.data(), (DWORD)carried.size())) << r.step;
        char line[512];
        snprintf(line, sizeof line, r.logged, program.c_str(), program.c_str());
        EXPECT_TRUE(LogHasLine(log, line)) << r.step << ": " << line;
        EXPECT_EQ(carried, FsScratch::Read(queued)) << r.step;
        EXPECT_FALSE(FsScratch::Exists(unfinished)) << r.step;
        const std::string source = orlin::PendingReplacements::PendingSourceInSystem(program, true);
        EXPECT_TRUE(lstrcmpiA(source.c_str(), queued.c_str()) == 0 ||
                    lstrcmpiA(source.c_str(), orlin::ShortPath(queued).c_str()) == 0)
            << r.step << ": " << source;
    }
    CloseHandle(running);
    EXPECT_EQ("the old service program", FsScratch::Read(program));

    // The service stopped: the program is written at once and the queued copy goes.
    EXPECT_EQ(0u, orlin::WriteServiceProgram(log, program, carried.data(), (DWORD)carried.size()));
    EXPECT_EQ(carried, FsScratch::Read(program));
    EXPECT_FALSE(FsScratch::Exists(queued));
    EXPECT_FALSE(FsScratch::Exists(unfinished));
}
