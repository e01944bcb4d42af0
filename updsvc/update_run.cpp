#include "updsvc/update_run.h"

#include <vector>

#include "updsvc/run_folder.h"
#include "vantry/command_line.h"
#include "vantry/installer_run.h"
#include "vantry/setup_folder.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/result_codes.h"
#include "vpu/signature.h"
#include "win32/last_error.h"
#include "win32/new_installer.h"
#include "win32/process.h"
#include "win32/product_key.h"
#include "win32/reg_key.h"
#include "win32/replace_file.h"
#include "win32/system_library.h"
#include "win32/update_service.h"

namespace updsvc {

std::string SelfFolder()
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string self(path, n > 0 && n < MAX_PATH ? n : 0);
    size_t slash = self.rfind('\\');
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

namespace {

bool ReadWhole(const std::string& path, std::string& bytes)
{
    win32::File f;
    uint64_t size = 0;
    if (!f.Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT) || !f.Size(size) ||
        size > 64u * 1024 * 1024)
        return false;
    bytes.resize((size_t)size);
    DWORD done = 0;
    return !size || (f.Read(&bytes[0], (DWORD)size, done) && done == size);
}

std::string OemOf(const std::string& setupFolder, vantry::LibraryLog& log)
{
    return vantry::SetupFolder(setupFolder, log).OemId();
}

}  // namespace

bool ReadInstallation(Installation& out, vantry::LibraryLog& log)
{
    // The service's own folder is the Setup folder it was registered for; the product's
    // key must name the same one.
    const std::string self = SelfFolder();
    const std::string key = win32::ProductKey(OemOf(self, log));
    win32::RegKey k;
    std::string folder;
    uint32_t version = 0;
    if (k.Open(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS || k.QueryText("Corvane4ProgramFolder", folder) != ERROR_SUCCESS ||
        folder.empty()) {
        log.Add("ERROR:ReadInstallation, the product's key 'HKLM\\%s' names no install folder; refused", key.c_str());
        return false;
    }
    out.setupFolder = vpu::JoinPath(vpu::StripTrailingBackslashes(folder), "Setup");
    if (!SameText(out.setupFolder, self)) {
        log.Add("ERROR:ReadInstallation, the product's Setup folder '%s' is not the service's own '%s'; refused",
                out.setupFolder.c_str(), self.c_str());
        return false;
    }
    out.setupVersion = k.QueryDword("SetupVersion", version) == ERROR_SUCCESS ? (int32_t)version : -1;
    return true;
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
              const std::string& askersSettings, DWORD limitMs, vantry::LibraryLog& log, uint32_t& exitCode,
              uint32_t& reason)
{
    // The installer and whatever it starts end with the job, at the latest at the time
    // limit. Nothing of this process is inherited.
    win32::Handle job(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job.IsOpen() ||
        !SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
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
    if (!AssignProcessToJobObject(job.Get(), process.Get())) {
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
        TerminateJobObject(job.Get(), vpu::kErrTimeout);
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
    reply.restartNeeded = vantry::SetupFolder(inst_.setupFolder, log_).RebootMarkerExists() ? 1 : 0;
    const int32_t build = ProgramBuild(vantry::InstallerPath(inst_.setupFolder));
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
    if (!vantry::BuildInstallerCommand("orlin.exe", op.c_str(), vantry::ModeAutomatic, false,
                                       std::string(operation) == "/refresh" ? "/overwrite" : nullptr, command, why)) {
        log_.Add("ERROR:Run, no command for '%s': %s", op.c_str(), why.c_str());
        reply.state = vpu::StateRefused;
        reply.reason = vpu::ReasonStart;
        return false;
    }
    const std::string parameters = vantry::ParametersOf(command) + " /fromservice";
    for (int handOvers = 0;; handOvers++) {
        if (!RunCopy(parameters, code, reply))
            return false;
        if (handOvers > 0 && code == vpu::kNothingDone) {
            log_.Add("Run: nothing more after the hand-over; the operation did something");
            code = vpu::kSomethingDone;
        }
        if (code != vpu::kNewSetupAvailable)
            return true;
        if (handOvers == 2) {
            log_.Add("ERROR:Run, the installer asked for a new build once more after %d hand-overs; stopped", handOvers);
            reply.state = vpu::StateRefused;
            reply.reason = vpu::ReasonWaitingCopy;
            return false;
        }
        if (!TakeOverWaitingInstaller(reply))
            return false;
    }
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
    const std::string installer = vantry::InstallerPath(inst_.setupFolder);
    if (!folder.HoldCopy(installer, "orlin.exe", bytes)) {
        reply.reason = vpu::ReasonCopy;
        return false;
    }
    const char* why = nullptr;
    if (!ProgramSignaturePasses(bytes, why)) {
        log_.Add("ERROR:Check, the copy of '%s' is refused: %s; no installer started", installer.c_str(), why);
        reply.reason = vpu::ReasonSignature;
        return false;
    }
    const std::string copy = folder.Path("orlin.exe");
    const int32_t build = ProgramBuild(copy);
    if (build < 0 || build < inst_.setupVersion) {
        log_.Add("ERROR:Check, the copy of '%s' carries build %ld, older than the installed SetupVersion %ld; no "
                 "installer started", installer.c_str(), (long)build, (long)inst_.setupVersion);
        reply.reason = vpu::ReasonOlderBuild;
        return false;
    }
    log_.Add("Check: the signature of the copy verifies with the product's key; build %ld, installed %ld", (long)build,
             (long)inst_.setupVersion);

    const std::string commandLine = "\"" + copy + "\" " + parameters;
    uint32_t exit = 0;
    if (!RunInJob(copy, commandLine, inst_.setupFolder, askers_, kTimeLimitMs, log_, exit, reply.reason)) {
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

bool WaitingCopyPasses(const std::string& path, const char* what, vantry::LibraryLog& log)
{
    std::string bytes;
    const char* why = nullptr;
    if (!ReadWhole(path, bytes)) {
        log.Add("ERROR:Check, cannot read the waiting %s '%s': %lu", what, path.c_str(), (unsigned long)win32::LastError());
        return false;
    }
    if (!ProgramSignaturePasses(bytes, why)) {
        log.Add("ERROR:Check, the waiting %s '%s' is refused: %s; nothing replaced", what, path.c_str(), why);
        return false;
    }
    return true;
}

}  // namespace

bool UpdateRun::WaitingCopyPasses(const std::string& path, const char* what)
{
    return updsvc::WaitingCopyPasses(path, what, log_);
}

bool TakeOverWaitingInstaller(const Installation& inst, vantry::LibraryLog& log)
{
    const std::string waiting = vpu::JoinPath(inst.setupFolder, "setup.ovr");
    const std::string program = vantry::InstallerPath(inst.setupFolder);
    if (!WaitingCopyPasses(waiting, "installer", log))
        return false;
    // Checked before anything is replaced: an older build never takes the installer's place.
    const int32_t build = ProgramBuild(waiting);
    if (build < 0 || build < inst.setupVersion) {
        log.Add("ERROR:Check, the waiting installer '%s' carries build %ld, older than the installed SetupVersion "
                "%ld; nothing replaced", waiting.c_str(), (long)build, (long)inst.setupVersion);
        return false;
    }
    uint32_t error = 0;
    const win32::NewInstallerFault fault =
        win32::PutNewInstallerInPlace(waiting.c_str(), program.c_str(), nullptr, win32::WaitingFile::Moves, error);
    if (fault != win32::NewInstallerFault::None) {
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
    const std::string waiting = vantry::SetupFolder(inst_.setupFolder, log_).NewerLibraryCopy(library);
    if (waiting.empty() || !WaitingCopyPasses(waiting, "library"))
        return;
    const std::string temp = library + ".new";
    if (!CopyFileA(waiting.c_str(), temp.c_str(), FALSE)) {
        log_.Add("ERROR:ReplaceLibrary, cannot copy '%s': %lu", waiting.c_str(), (unsigned long)win32::LastError());
        return;
    }
    if (uint32_t rc = win32::ReplaceByRename(temp.c_str(), library.c_str())) {
        // The tray updater that asked has the library loaded: a loaded library cannot be
        // replaced, but it can move aside; the old file goes at the next start of Windows.
        const std::string aside = vpu::JoinPath(inst_.setupFolder, vpu::kLibraryAsideFile);
        if (rc == ERROR_ACCESS_DENIED || rc == ERROR_SHARING_VIOLATION) {
            if (GetFileAttributesA(aside.c_str()) != INVALID_FILE_ATTRIBUTES)
                DeleteFileA(aside.c_str());
            if (GetFileAttributesA(aside.c_str()) == INVALID_FILE_ATTRIBUTES &&
                MoveFileA(library.c_str(), aside.c_str())) {
                if (MoveFileA(temp.c_str(), library.c_str())) {
                    if (!DeleteFileA(aside.c_str()))
                        win32::ReplaceAtRestart(aside.c_str(), nullptr);
                    log_.Add("ReplaceLibrary: '%s' (signature verified) put in place as '%s'; the one in use moved "
                             "aside", waiting.c_str(), library.c_str());
                    return;
                }
                MoveFileA(aside.c_str(), library.c_str());
            }
        }
        DeleteFileA(temp.c_str());
        log_.Add("ReplaceLibrary: '%s' is in use (%lu); the tray updater puts the new copy in place", library.c_str(),
                 (unsigned long)rc);
        return;
    }
    log_.Add("ReplaceLibrary: '%s' (signature verified) put in place as '%s'", waiting.c_str(), library.c_str());
}

static std::string ResultsKey(vantry::LibraryLog& log)
{
    return win32::ProductKey(OemOf(SelfFolder(), log)) + "\\" + win32::kUpdateServiceResultsKey;
}

bool ReadPublishedResult(vpu::ServiceReply& reply)
{
    vantry::LibraryLog quiet(SelfFolder(), win32::kUpdateServiceLog);
    quiet.RefuseLinks();
    win32::RegKey k;
    vpu::ServiceReply r;
    if (k.Open(HKEY_LOCAL_MACHINE, ResultsKey(quiet)) != ERROR_SUCCESS || k.QueryDword(win32::results::kResultState, r.state) != ERROR_SUCCESS)
        return false;
    k.QueryDword(win32::results::kResultReason, r.reason);
    k.QueryDword(win32::results::kResultPackages, r.packagesResult);
    k.QueryDword(win32::results::kResultFiles, r.filesResult);
    k.QueryDword(win32::results::kResultRestartNeeded, r.restartNeeded);
    k.QueryDword(win32::results::kResultNewBuild, r.newBuild);
    reply = r;
    return true;
}

void PublishResult(const vpu::ServiceReply& reply, uint32_t verb, DWORD clientProcess, vantry::LibraryLog& log)
{
    const std::string key = ResultsKey(log);
    win32::RegKey k;
    if (LONG rc = k.Create(HKEY_LOCAL_MACHINE, key)) {
        log.Add("ERROR:PublishResult, cannot write 'HKLM\\%s': %ld", key.c_str(), (long)rc);
        return;
    }
    k.SetDword(win32::results::kResultState, reply.state);
    k.SetDword(win32::results::kResultReason, reply.reason);
    k.SetDword(win32::results::kResultPackages, reply.packagesResult);
    k.SetDword(win32::results::kResultFiles, reply.filesResult);
    k.SetDword(win32::results::kResultRestartNeeded, reply.restartNeeded);
    k.SetDword(win32::results::kResultNewBuild, reply.newBuild);
    k.SetDword(win32::results::kResultVerb, verb);
    k.SetDword(win32::results::kResultClientProcess, clientProcess);
    // Trays that did not ask tell one run from the next by its number.
    uint32_t number = 0;
    k.QueryDword(win32::results::kResultRunNumber, number);
    k.SetDword(win32::results::kResultRunNumber, number + 1);
    SYSTEMTIME t;
    GetLocalTime(&t);
    char when[32];
    wsprintfA(when, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    k.SetText(win32::results::kResultTime, when);
}

}  // namespace updsvc
