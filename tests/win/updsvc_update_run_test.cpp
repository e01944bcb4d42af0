// What the update service decides around a run: the installation it serves, a waiting new
// build checked before it replaces anything, and the published facts of each run.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "installed/product_key.h"
#include "installed/program_log.h"
#include "installed/update_service.h"
#include "test_support.h"
#include "updsvc/update_run.h"
#include "vpu/md5.h"
#include "vpu/update_service_records.h"

namespace {

// A program of the build folder (bin\NAME), beside the tests' own folder.
std::string BuiltProgram(const std::string& name)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string s = self;
    return s.substr(0, s.rfind('\\')) + "\\..\\bin\\" + name;
}

// The product's HKLM key as the service reads it here (no OEM id beside these tests);
// what it held before is put back when the test ends.
class ProductKeyValue {
public:
    explicit ProductKeyValue(const char* name) : name_(name)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, installed::ProductKey("").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr);
        char buf[MAX_PATH];
        DWORD size = sizeof buf, type = 0;
        had_ = RegQueryValueExA(key_, name_, nullptr, &type, (BYTE*)buf, &size) == ERROR_SUCCESS && type == REG_SZ;
        if (had_) old_.assign(buf, size && !buf[size - 1] ? size - 1 : size);
    }
    ~ProductKeyValue()
    {
        if (had_)
            RegSetValueExA(key_, name_, 0, REG_SZ, (const BYTE*)old_.c_str(), (DWORD)old_.size() + 1);
        else
            RegDeleteValueA(key_, name_);
        RegCloseKey(key_);
    }
    void Set(const char* text)
    {
        if (text)
            RegSetValueExA(key_, name_, 0, REG_SZ, (const BYTE*)text, (DWORD)lstrlenA(text) + 1);
        else
            RegDeleteValueA(key_, name_);
    }

private:
    const char* name_;
    HKEY key_ = nullptr;
    bool had_ = false;
    std::string old_;
};

}  // namespace

// The product's key decides the installation only when it names the Setup folder the
// service was registered for; one that names another folder, or none, is refused as not
// installed, and so is a service whose registration names no Setup folder.
TEST(UpdsvcUpdateRun, AnInstallationElsewhereIsNotTheServicesOwn)
{
    ProductKeyValue folder("Corvane4ProgramFolder");
    const struct {
        bool registered;
        const char* value;  // nullptr: the value is missing
        const char* logged;
    } cases[] = {
        {true, "C:\\Other", "is not the one the service was registered for"},
        {true, nullptr, "names no install folder; refused"},
        {false, "C:\\Corvane", "the service's registration names no Setup folder; refused"},
    };
    const char* what = "";
    for (const auto& c : cases) {
        if (c.registered)
            ASSERT_EQ(0u, installed::EnsureUpdateService(installed::UpdateServiceProgramPath(), "C:\\Corvane\\Setup", what));
        else
            ASSERT_EQ(0u, installed::RemoveUpdateService(1000, what));
        folder.Set(c.value);
        Scratch s("inst");
        installed::ProgramLog log(s.Dir(), "test.log");
        updsvc::Installation inst;
        EXPECT_FALSE(updsvc::ReadInstallation(inst, log)) << (c.value ? c.value : "(none)");
        EXPECT_NE(std::string::npos, ReadWholeFile(s.Path("test.log")).find(c.logged)) << ReadWholeFile(s.Path("test.log"));
    }
}

// A waiting setup.ovr takes the installer's place only when signed and not older than the
// installed build; a refused one leaves the installer as it was, the check coming first.
TEST(UpdsvcUpdateRun, AWaitingBuildIsCheckedBeforeItReplacesTheInstaller)
{
    const std::string build3 = BuiltProgram("orlin.exe"), build4 = BuiltProgram("tests\\orlin-next.exe");
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);  // a program without our signature
    const struct {
        const char* name;
        std::string waiting;  // empty: none
        int32_t setupVersion;
        bool taken;
        const char* logged;
    } cases[] = {
        {"newer signed build", build4, 3, true, "TakeOverNewInstaller: "},
        {"same signed build", build3, 3, true, "(build 3, signature verified)"},
        {"older signed build", build3, 4, false, "carries build 3, older than the installed SetupVersion 4; nothing replaced"},
        {"unsigned program", self, 3, false, "is refused: its signature block is missing"},
        {"nothing waiting", "", 3, false, "ERROR:Check, cannot read the waiting installer"},
    };
    for (const auto& c : cases) {
        Scratch s("takeover");
        const std::string program = s.Write("orlin.exe", "the installed installer");
        if (!c.waiting.empty()) {
            ASSERT_TRUE(CopyFileA(c.waiting.c_str(), s.Path("setup.ovr").c_str(), FALSE)) << c.waiting;
        }
        const vpu::Md5Digest offered = vpu::Md5FileRange(s.Path("setup.ovr"), 0, 0);
        installed::ProgramLog log(s.Dir(), "test.log");
        updsvc::Installation inst;
        inst.setupFolder = s.Dir();
        inst.setupVersion = c.setupVersion;
        EXPECT_EQ(c.taken, updsvc::TakeOverWaitingInstaller(inst, log)) << c.name;
        const std::string text = ReadWholeFile(s.Path("test.log"));
        EXPECT_NE(std::string::npos, text.find(c.logged)) << c.name << "\n" << text;
        if (c.taken) {
            EXPECT_TRUE(vpu::Md5FileRange(program, 0, 0) == offered) << c.name;
        } else {
            EXPECT_EQ("the installed installer", ReadWholeFile(program)) << c.name;
        }
    }
}

// Every run publishes its facts with a new run number, by which trays that did not ask tell
// one run from the next; the published facts read back as they were written.
TEST(UpdsvcUpdateRun, EachPublishedRunHasANewNumber)
{
    const std::string key = installed::ProductKey("") + "\\" + installed::kUpdateServiceResultsKey;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    Scratch s("publish");
    installed::ProgramLog log(s.Dir(), "test.log");
    DWORD numbers[2] = {};
    for (int run = 0; run < 2; run++) {
        vpu::ServiceReply reply;
        reply.state = vpu::StateDone;
        reply.packagesResult = 0x20000000u + (uint32_t)run;
        reply.newBuild = 4;
        updsvc::PublishResult(reply, vpu::VerbUpdateNow, 1234, log);
        HKEY k = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k));
        DWORD size = sizeof numbers[run];
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, installed::results::kResultRunNumber, nullptr, nullptr,
                                                  (BYTE*)&numbers[run], &size));
        RegCloseKey(k);
        vpu::ServiceReply read;
        ASSERT_TRUE(updsvc::ReadPublishedResult(read));
        EXPECT_EQ(reply.packagesResult, read.packagesResult);
        EXPECT_EQ(4u, read.newBuild);
        EXPECT_EQ((uint32_t)vpu::StateDone, read.state);
    }
    EXPECT_EQ(1u, numbers[0]);
    EXPECT_EQ(2u, numbers[1]);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}
