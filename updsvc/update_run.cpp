#include "updsvc/update_run.h"

#include <vector>

#include "installed/command_line.h"
#include "installed/hand_over.h"
#include "installed/library_swap.h"
#include "installed/new_installer.h"
#include "installed/product_key.h"
#include "installed/published_run.h"
#include "installed/setup_folder.h"
#include "installed/update_service.h"
#include "updsvc/run_folder.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/result_codes.h"
#include "vpu/signature.h"
#include "win32/folder_security.h"
#include "win32/held_folder.h"
#include "win32/job.h"
#include "win32/last_error.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/reg_key.h"
#include "win32/replace_file.h"
#include "win32/same_text.h"
#include "win32/system_library.h"

namespace updsvc {

std::string SelfFolder() { return win32::ModuleFolder(); }

namespace {

bool ReadWhole(const std::string& path, std::string& bytes)
{
    win32::File f;
    return f.Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT) &&
           f.ReadWhole(bytes, 64u * 1024 * 1024);
}

std::string OemOf(const std::string& setupFolder, installed::ProgramLog& log)
{
    return installed::SetupFolder(setupFolder, log).OemId();
}

// TEMP and TMP of this process set to a folder while it lives, the old values put back.
class TempVariables {
public:
    explicit TempVariables(const std::string& folder)
    {
        for (int i = 0; i < 2; i++) {
            char value[MAX_PATH * 2];
            const DWORD n = GetEnvironmentVariableA(kNames[i], value, sizeof value);
            had_[i] = n > 0 && n < sizeof value;
            old_[i] = had_[i] ? std::string(value, n) : std::string();
            SetEnvironmentVariableA(kNames[i], folder.c_str());
        }
    }
    ~TempVariables()
    {
        for (int i = 0; i < 2; i++) SetEnvironmentVariableA(kNames[i], had_[i] ? old_[i].c_str() : nullptr);
    }
    TempVariables(const TempVariables&) = delete;
    TempVariables& operator=(const TempVariables&) = delete;

private:
    static const char* const kNames[2];
    bool had_[2];
    std::string old_[2];
};
const char* const TempVariables::kNames[2] = {"TEMP", "TMP"};

}  // namespace

std::string RegisteredSetupFolder()
{
    installed::ServiceFacts facts;
    installed::QueryUpdateService(facts);
    return vpu::StripTrailingBackslashes(facts.setupFolder);
}

bool ReadInstallation(Installation& out, installed::ProgramLog& log)
{
    // The Setup folder the service was registered for; the product's key must name the
    // same one.
    installed::ServiceFacts facts;
    installed::QueryUpdateService(facts);
    const std::string self = vpu::StripTrailingBackslashes(facts.setupFolder);
    if (self.empty()) {
        log.Add("ERROR:ReadInstallation, the service's registration names no Setup folder; refused");
        return false;
    }
    out.installedBy = facts.installedBy;
    const std::string key = installed::ProductKey(OemOf(self, log));
    win32::RegKey k;
    std::string folder;
    uint32_t version = 0;
    if (k.Open(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS || k.QueryText("Corvane4ProgramFolder", folder) != ERROR_SUCCESS ||
        folder.empty()) {
        log.Add("ERROR:ReadInstallation, the product's key 'HKLM\\%s' names no install folder; refused", key.c_str());
        return false;
    }
    out.productFolder = vpu::StripTrailingBackslashes(folder);
    out.setupFolder = vpu::JoinPath(out.productFolder, "Setup");
    if (!win32::SameText(out.setupFolder, self)) {
        log.Add("ERROR:ReadInstallation, the product's Setup folder '%s' is not the one the service was registered "
                "for, '%s'; refused", out.setupFolder.c_str(), self.c_str());
        return false;
    }
    out.setupVersion = k.QueryDword("SetupVersion", version) == ERROR_SUCCESS ? (int32_t)version : -1;
    return true;
}

std::string InstallationFolderFault(const Installation& inst)
{
    for (const std::string& folder : {inst.productFolder, inst.setupFolder}) {
        win32::HeldFolder held;
        std::string why;
        if (!held.Open(folder, why))
            return "'" + folder + "' " + why;
    }
    const std::vector<std::string> trusted = win32::TrustedAccounts({inst.installedBy});
    std::string fault = win32::FolderChainFault(inst.productFolder, trusted);
    if (fault.empty()) {
        const std::string setup = win32::FolderFault(inst.setupFolder, win32::FolderWorkedIn, trusted);
        if (!setup.empty())
            fault = "'" + inst.setupFolder + "': " + setup;
    }
    if (fault.empty())
        fault = win32::FolderChainFault(SelfFolder(), trusted);
    return fault;
}

int32_t ProgramBuild(const std::string& path)
{
    DWORD ignored = 0;
    DWORD size = win32::sys::GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return -1;
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!win32::sys::GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !win32::sys::VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof *info)
        return -1;
    return (int32_t)HIWORD(info->dwFileVersionLS);
}

bool ProgramSignaturePasses(const std::string& bytes, const char*& why)
{
    why = nullptr;
    size_t keep = 0;
    if (bytes.empty()) {
        why = "it is empty";
        return false;
    }
    if (!vpu::VerifiedTextLength(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr,
                                 vpu::SignatureSigned, keep)) {
        why = "its signature block is missing or does not verify with the product's key";
        return false;
    }
    return true;
}

bool RunInJob(const std::string& program, const std::string& commandLine, const std::string& folder,
              const std::string& askersSettings, DWORD limitMs, installed::ProgramLog& log, uint32_t& exitCode,
              uint32_t& reason)
{
    // The installer and whatever it starts end with the job, at the latest at the time
    // limit. Nothing of this process is inherited.
    win32::Job job;
    if (!job.Create()) {
        log.Add("ERROR:Run, cannot make the run's job: %lu; no installer started", (unsigned long)win32::LastError());
        reason = vpu::ReasonStart;
        return false;
    }
    log.Add("Run: %s", commandLine.c_str());
    win32::Process process;
    // The environment is the service's own (one run at a time) with the asker's Internet
    // settings added for this start only.
    SetEnvironmentVariableA(vpu::kAskersSettingsVariable, askersSettings.empty() ? nullptr : askersSettings.c_str());
    const uint32_t started = process.Start(program.c_str(), commandLine.c_str(), folder.c_str(),
                                           win32::Process::InheritNone, CREATE_SUSPENDED | CREATE_NO_WINDOW);
    SetEnvironmentVariableA(vpu::kAskersSettingsVariable, nullptr);
    if (uint32_t rc = started) {
        log.Add("ERROR:Run, cannot start '%s': %lu", program.c_str(), (unsigned long)rc);
        reason = vpu::ReasonStart;
        return false;
    }
    if (!job.Assign(process.Get())) {
        const uint32_t rc = win32::LastError();
        TerminateProcess(process.Get(), rc);
        log.Add("ERROR:Run, cannot put the installer into the run's job: %lu; ended", (unsigned long)rc);
        reason = vpu::ReasonStart;
        return false;
    }
    ResumeThread(process.Thread());
    log.Add("Run: the installer started from the checked copy, process %lu", (unsigned long)GetProcessId(process.Get()));
    const uint32_t wait = process.Wait(limitMs);
    if (wait != 0) {
        job.End(vpu::kErrTimeout);
        // The run's end is only logged once the installer is gone, so that nothing of it
        // outlives the copy and its folder.
        const bool ended = process.Wait(kJobEndWaitMs) == 0;
        if (limitMs % 60000 == 0)
            log.Add("ERROR:Run, the installer passed the time limit of %lu minutes (%lu); its job was ended%s",
                    (unsigned long)(limitMs / 60000), (unsigned long)wait, ended ? "" : ", the installer not yet gone");
        else
            log.Add("ERROR:Run, the installer passed the time limit of %lu ms (%lu); its job was ended%s",
                    (unsigned long)limitMs, (unsigned long)wait, ended ? "" : ", the installer not yet gone");
        reason = vpu::ReasonTimeLimit;
        return false;
    }
    DWORD exit = 0;
    if (uint32_t rc = process.ExitCode(exit)) {
        log.Add("ERROR:Run, cannot read the installer's result code: %lu", (unsigned long)rc);
        reason = vpu::ReasonStart;
        return false;
    }
    exitCode = exit;
    return true;
}

vpu::ServiceReply UpdateRun::Run()
{
    vpu::ServiceReply reply;
    // Nothing a user can write or rename may decide what this run starts, loads, writes
    // or deletes: folders that would let a user do so refuse the run.
    const std::string fault = InstallationFolderFault(inst_);
    if (!fault.empty()) {
        log_.Add("ERROR:Run, %s; nothing runs with system rights until an administrator puts this right", fault.c_str());
        reply.state = vpu::StateRefused;
        reply.reason = vpu::ReasonRunFolder;
        return reply;
    }
    log_.Add("Run: the product folder, the folders above it, the Setup folder and the service's folder are written "
             "by SYSTEM and Administrators only, no link among them");
    reply.state = vpu::StateDone;
    oem_ = OemOf(inst_.setupFolder, log_);
    uint32_t code = 0;
    if (!Operation("/downloadpkgs", code, reply))
        return reply;
    reply.packagesResult = code;
    ReplaceWaitingLibrary();
    if (code == vpu::kSomethingDone) {
        if (!Operation("/refresh", code, reply))
            return reply;
        reply.filesResult = code;
    }
    reply.restartNeeded = installed::SetupFolder(inst_.setupFolder, log_).RebootMarkerExists() ? 1 : 0;
    const int32_t build = ProgramBuild(installed::InstallerPath(inst_.setupFolder));
    reply.newBuild = build > 0 ? (uint32_t)build : 0;
    return reply;
}

bool UpdateRun::Operation(const char* operation, uint32_t& code, vpu::ServiceReply& reply)
{
    std::string op = operation;
    if (!oem_.empty())
        op += " /oem " + oem_;
    // The copy learns its Setup folder from the product's key: "/fromservice" is the one
    // switch of a run from the copy; the rest is what the library runs for an update.
    std::string command, why;
    if (!installed::BuildInstallerCommand(vpu::kInstallerFile, op.c_str(), installed::ModeAutomatic, false,
                                       std::string(operation) == "/refresh" ? "/overwrite" : nullptr, command, why)) {
        log_.Add("ERROR:Run, no command for '%s': %s", op.c_str(), why.c_str());
        reply.state = vpu::StateRefused;
        reply.reason = vpu::ReasonStart;
        return false;
    }
    const std::string parameters = installed::ParametersOf(command) + " /fromservice";
    switch (installed::RunWithHandOvers(
        log_, code, [&](uint32_t& rc) { return RunCopy(parameters, rc, reply); },
        [&] { return TakeOverWaitingInstaller(reply); })) {
    case installed::HandOverEnd::Done:
        return true;
    case installed::HandOverEnd::TooManyBuilds:
        reply.state = vpu::StateRefused;
        reply.reason = vpu::ReasonWaitingCopy;
        return false;
    case installed::HandOverEnd::RunFailed:
    case installed::HandOverEnd::TakeOverFailed:
        break;
    }
    return false;
}

bool UpdateRun::RunCopy(const std::string& parameters, uint32_t& code, vpu::ServiceReply& reply)
{
    reply.state = vpu::StateRefused;
    RunFolder folder(inst_.setupFolder, log_);
    if (!folder.Make()) {
        reply.reason = vpu::ReasonRunFolder;
        return false;
    }
    std::string bytes;
    const std::string installer = installed::InstallerPath(inst_.setupFolder);
    if (!folder.HoldCopy(installer, vpu::kInstallerFile, bytes)) {
        reply.reason = vpu::ReasonCopy;
        return false;
    }
    const char* why = nullptr;
    installed::SetupFolder(inst_.setupFolder, log_).TakeKeptRoots();
    if (!ProgramSignaturePasses(bytes, why)) {
        log_.Add("ERROR:Check, the copy of '%s' is refused: %s; no installer started", installer.c_str(), why);
        reply.reason = vpu::ReasonSignature;
        return false;
    }
    const std::string copy = folder.Path(vpu::kInstallerFile);
    const int32_t build = ProgramBuild(copy);
    if (build < 0 || build < inst_.setupVersion) {
        log_.Add("ERROR:Check, the copy of '%s' carries build %ld, older than the installed SetupVersion %ld; no "
                 "installer started", installer.c_str(), (long)build, (long)inst_.setupVersion);
        reply.reason = vpu::ReasonOlderBuild;
        return false;
    }
    log_.Add("Check: the signature of the copy verifies with the product's key; build %ld, installed %ld", (long)build,
             (long)inst_.setupVersion);

    if (!folder.MakeTemp()) {
        reply.reason = vpu::ReasonRunFolder;
        return false;
    }
    const std::string commandLine = "\"" + copy + "\" " + parameters;
    uint32_t exit = 0;
    // The installer's TEMP and TMP are the run's private folder (one run at a time: the
    // service's own environment is set for this start and put back).
    const TempVariables temp(folder.TempPath());
    const bool ended = RunInJob(copy, commandLine, inst_.setupFolder, askers_, kTimeLimitMs, log_, exit, reply.reason);
    if (!ended) {
        if (reply.reason == vpu::ReasonTimeLimit)
            code = vpu::kErrTimeout;
        return false;
    }
    code = exit;
    log_.Add("Run: the installer ended with 0x%08lX", (unsigned long)exit);
    reply.state = vpu::StateDone;
    return true;
}

namespace {

// The waiting copies live in the Setup folder, whose kept roots decide their signatures.
bool WaitingCopyPasses(const std::string& setupFolder, const std::string& path, const char* what,
                       installed::ProgramLog& log)
{
    std::string bytes;
    const char* why = nullptr;
    if (!ReadWhole(path, bytes)) {
        log.Add("ERROR:Check, cannot read the waiting %s '%s': %lu", what, path.c_str(), (unsigned long)win32::LastError());
        return false;
    }
    installed::SetupFolder(setupFolder, log).TakeKeptRoots();
    if (!ProgramSignaturePasses(bytes, why)) {
        log.Add("ERROR:Check, the waiting %s '%s' is refused: %s; nothing replaced", what, path.c_str(), why);
        return false;
    }
    return true;
}

}  // namespace

bool UpdateRun::WaitingCopyPasses(const std::string& path, const char* what)
{
    return updsvc::WaitingCopyPasses(inst_.setupFolder, path, what, log_);
}

bool TakeOverWaitingInstaller(const Installation& inst, installed::ProgramLog& log)
{
    const std::string waiting = vpu::JoinPath(inst.setupFolder, vpu::kWaitingInstallerFile);
    const std::string program = installed::InstallerPath(inst.setupFolder);
    if (!WaitingCopyPasses(inst.setupFolder, waiting, "installer", log))
        return false;
    // Checked before anything is replaced: an older build never takes the installer's place.
    const int32_t build = ProgramBuild(waiting);
    if (build < 0 || build < inst.setupVersion) {
        log.Add("ERROR:Check, the waiting installer '%s' carries build %ld, older than the installed SetupVersion "
                "%ld; nothing replaced", waiting.c_str(), (long)build, (long)inst.setupVersion);
        return false;
    }
    uint32_t error = 0;
    const installed::NewInstallerFault fault =
        installed::PutNewInstallerInPlace(waiting.c_str(), program.c_str(), nullptr, installed::WaitingFile::Moves, error);
    if (fault != installed::NewInstallerFault::None) {
        log.Add("ERROR:TakeOverNewInstaller, '%s' not put in place over '%s' (fault %d): %lu", waiting.c_str(),
                program.c_str(), (int)fault, (unsigned long)error);
        return false;
    }
    log.Add("TakeOverNewInstaller: '%s' (build %ld, signature verified) put in place as '%s'", waiting.c_str(),
            (long)build, program.c_str());
    return true;
}

bool UpdateRun::TakeOverWaitingInstaller(vpu::ServiceReply& reply)
{
    if (!updsvc::TakeOverWaitingInstaller(inst_, log_)) {
        reply.state = vpu::StateRefused;
        reply.reason = vpu::ReasonWaitingCopy;
        return false;
    }
    reply.state = vpu::StateDone;
    reply.reason = vpu::ReasonNone;
    return true;
}

void UpdateRun::ReplaceWaitingLibrary()
{
    const std::string library = vpu::JoinPath(inst_.setupFolder, vpu::kLibraryFile);
    const std::string waiting = installed::SetupFolder(inst_.setupFolder, log_).NewerLibraryCopy(library);
    if (waiting.empty() || !WaitingCopyPasses(waiting, "library"))
        return;
    // The tray updater that asked may have the library loaded: it then moves aside.
    const installed::LibrarySwap swap =
        installed::SwapLibrary(waiting, library, 1, 0, vpu::JoinPath(inst_.setupFolder, vpu::kLibraryAsideFile));
    if (swap.failedAt == installed::LibrarySwap::Copy) {
        log_.Add("ERROR:ReplaceLibrary, cannot copy '%s': %lu", waiting.c_str(), (unsigned long)swap.error);
        return;
    }
    if (swap.failedAt == installed::LibrarySwap::Rename) {
        log_.Add("ReplaceLibrary: '%s' is in use (%lu); the tray updater puts the new copy in place", library.c_str(),
                 (unsigned long)swap.error);
        return;
    }
    if (swap.movedAside) {
        log_.Add("ReplaceLibrary: '%s' (signature verified) put in place as '%s'; the one in use moved aside",
                 waiting.c_str(), library.c_str());
        return;
    }
    log_.Add("ReplaceLibrary: '%s' (signature verified) put in place as '%s'", waiting.c_str(), library.c_str());
}

bool ReadPublishedResult(vpu::ServiceReply& reply)
{
    installed::PublishedRun run;
    if (!installed::ReadPublishedRun(HKEY_LOCAL_MACHINE, installed::PublishedRunKey(RegisteredSetupFolder()), run))
        return false;
    vpu::ServiceReply r;
    r.state = run.state;
    r.reason = run.reason;
    r.packagesResult = run.packagesResult;
    r.filesResult = run.filesResult;
    r.restartNeeded = run.restartNeeded;
    r.newBuild = run.newBuild;
    reply = r;
    return true;
}

void PublishResult(const vpu::ServiceReply& reply, uint32_t verb, DWORD clientProcess, installed::ProgramLog& log)
{
    installed::PublishedRun run;
    run.state = reply.state;
    run.reason = reply.reason;
    run.packagesResult = reply.packagesResult;
    run.filesResult = reply.filesResult;
    run.restartNeeded = reply.restartNeeded;
    run.newBuild = reply.newBuild;
    run.verb = verb;
    run.clientProcess = clientProcess;
    const std::string key = installed::PublishedRunKey(RegisteredSetupFolder());
    if (vpu::Result rc = installed::WritePublishedRun(HKEY_LOCAL_MACHINE, key, run))
        log.Add("ERROR:PublishResult, cannot write 'HKLM\\%s': %ld", key.c_str(), (long)rc);
}

}  // namespace updsvc
