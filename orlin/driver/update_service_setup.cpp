#include <windows.h>

#include "orlin/driver/update_service_setup.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "installed/update_service.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/pending_replacements.h"
#include "orlin/fs/shared_settings_file.h"
#include "orlin/res/resource.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/text_case.h"
#include "win32/file.h"
#include "win32/held_folder.h"
#include "win32/last_error.h"
#include "win32/replace_file.h"
#include "win32/security.h"

namespace orlin {

namespace {

// The service program carried in the installer's resources.
bool CarriedProgram(const void*& data, DWORD& size)
{
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_UPDATE_SERVICE), MAKEINTRESOURCEA(10));  // RT_RCDATA
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    data = loaded ? LockResource(loaded) : nullptr;
    size = found ? SizeofResource(nullptr, found) : 0;
    return data && size;
}

bool SameBytes(const std::string& path, const void* data, DWORD size)
{
    win32::File f;
    uint64_t have = 0;
    if (!f.OpenRead(path) || !f.Size(have) || have != size)
        return false;
    std::string bytes(size, '\0');
    DWORD done = 0;
    return f.Read(&bytes[0], size, done) && done == size && memcmp(bytes.data(), data, size) == 0;
}

// The service program's rename over it is what the system holds for the next start.
bool RenameRecorded(const std::string& queued, const std::string& program)
{
    const std::string source = PendingReplacements::PendingSourceInSystem(program, true);
    return !source.empty() &&
           (vpu::Lower(source) == vpu::Lower(queued) || vpu::Lower(source) == vpu::Lower(ShortPath(queued)));
}

}  // namespace

uint32_t WriteServiceProgram(vpu::SetupLog& log, const std::string& program, const void* data, DWORD size)
{
    const std::string queued = program + vpu::kQueuedSuffix;
    if (SameBytes(program, data, size)) {
        // A copy queued by an earlier run would put another program back at the restart.
        DeleteFileA(queued.c_str());
        return 0;
    }
    if (SameBytes(queued, data, size) && RenameRecorded(queued, program)) {
        // The service may have stopped since: then the copy takes its place now.
        if (win32::ReplaceByRename(queued.c_str(), program.c_str()) == 0) {
            log.AddFormat(vpu::LogNormal, vpu::LogFile, "SetUpUpdateService: '%s' written", program.c_str());
            return 0;
        }
        log.AddFormat(vpu::LogNormal, vpu::LogFile, "SetUpUpdateService: '%s' already waits for the next start of "
                      "Windows to replace '%s'", queued.c_str(), program.c_str());
        return 0;
    }
    // Written whole under the unfinished name first: a run stopped here leaves only that
    // name, which the next run clears.
    const std::string temp = FixedTempBeside(program);
    win32::File out;
    if (temp.empty() || !out.CreateAlways(temp) || !out.WriteAll(data, size) || !FlushFileBuffers(out.Get())) {
        const uint32_t rc = win32::LastError();
        out.Close();
        if (!temp.empty())
            DeleteFileA(temp.c_str());
        return rc;
    }
    out.Close();
    if (win32::ReplaceByRename(temp.c_str(), program.c_str()) == 0) {
        DeleteFileA(queued.c_str());
        log.AddFormat(vpu::LogNormal, vpu::LogFile, "SetUpUpdateService: '%s' written", program.c_str());
        return 0;
    }
    // In use (the service runs): the copy waits under the queued name, which no run clears,
    // with its rename over the program recorded for the next start. A run stopped between
    // the two steps leaves a queued copy without its rename; the next run records it.
    uint32_t rc = win32::ReplaceByRename(temp.c_str(), queued.c_str());
    if (rc == 0)
        rc = win32::ReplaceAtRestart(queued.c_str(), program.c_str());
    if (rc == 0)
        log.AddFormat(vpu::LogNormal, vpu::LogFile, "SetUpUpdateService: '%s' is in use; the new one replaces it at "
                      "the next start of Windows", program.c_str());
    else
        DeleteFileA(temp.c_str());
    return rc;
}

// Sets the protected access list sddl on folder (and, by inheritance, on what it holds).
static uint32_t ProtectFolder(const std::string& folder, const char* sddl)
{
    PSECURITY_DESCRIPTOR sd = win32::SecurityFromText(sddl);
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    DWORD rc = sd && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) ? ERROR_SUCCESS : win32::LastError();
    if (rc == ERROR_SUCCESS)
        rc = SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   dacl, nullptr);
    if (sd)
        LocalFree(sd);
    // Owned by the Administrators group rather than the administrator who ran this, so
    // that the service's check trusts the folder whichever administrator repairs it later.
    // Where that cannot be set the owner stays the installing account, which the service
    // trusts too.
    if (rc == ERROR_SUCCESS) {
        PSID admins = nullptr;
        if (ConvertStringSidToSidA("BA", &admins)) {
            SetNamedSecurityInfoA(const_cast<char*>(folder.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, admins,
                                  nullptr, nullptr, nullptr);
            LocalFree(admins);
        }
    }
    return rc;
}

uint32_t ProtectSetupFolder(vpu::SetupLog& log, const std::string& setupFolder)
{
    if (uint32_t rc = ProtectFolder(setupFolder, installed::kSetupFolderSddl)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:ProtectSetupFolder, cannot set the access list of '%s': %lu",
                      setupFolder.c_str(), (unsigned long)rc);
        return rc;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogFile, "ProtectSetupFolder: '%s' is written by SYSTEM and Administrators only",
                  setupFolder.c_str());
    return ShareSettingsFile(log, vpu::JoinPath(setupFolder, vpu::kLibraryLogFile), true);
}

uint32_t ProtectProductFolder(vpu::SetupLog& log, const std::string& productFolder, const std::string& settingsFile)
{
    if (uint32_t rc = ProtectFolder(productFolder, installed::kProductFolderSddl)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogFile,
                      "ERROR:ProtectProductFolder, cannot set the access list of '%s': %lu", productFolder.c_str(),
                      (unsigned long)rc);
        return rc;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogFile,
                  "ProtectProductFolder: '%s' is written by SYSTEM and Administrators only", productFolder.c_str());
    if (settingsFile.empty() || !FileExists(settingsFile))
        return 0;
    return ShareSettingsFile(log, settingsFile, true);
}

// The service's own folder, made when missing, with its protected access list, and
// checked by handle: a link in its place is never written through.
static uint32_t MakeServiceFolder(vpu::SetupLog& log, const std::string& folder)
{
    CreateFolderTree(folder);
    uint32_t rc = ProtectFolder(folder, installed::kServiceFolderSddl);
    std::string why;
    win32::HeldFolder held;
    if (rc == 0 && !held.Open(folder, why))
        rc = ERROR_BAD_PATHNAME;
    if (rc != 0) {
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:SetUpUpdateService, the service's folder '%s' %s: %lu",
                      folder.c_str(), why.empty() ? "cannot be protected" : why.c_str(), (unsigned long)rc);
        return rc;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogFile, "SetUpUpdateService: '%s' is written by SYSTEM and Administrators only",
                  folder.c_str());
    return 0;
}

// An earlier build kept the service program in the Setup folder: it goes once the service
// runs the one of its own folder.
static void RemoveProgramInSetupFolder(vpu::SetupLog& log, const std::string& setupFolder)
{
    const std::string old = vpu::JoinPath(setupFolder, installed::kUpdateServiceProgram);
    if (win32::KindOf(old) != win32::EntryFile)
        return;
    if (DeleteFileA(old.c_str()) || win32::ReplaceAtRestart(old.c_str(), nullptr) == 0)
        log.AddFormat(vpu::LogNormal, vpu::LogFile, "SetUpUpdateService: the earlier service program '%s' removed",
                      old.c_str());
}

void SetUpUpdateService(vpu::SetupLog& log, const ServiceInstallation& where, bool ntFamily)
{
    if (!ntFamily) {
        log.Add(vpu::LogNormal, vpu::LogSystem, "SetUpUpdateService: no update service on this system; the tray "
                "updater starts the installer directly");
        return;
    }
    const void* data = nullptr;
    DWORD size = 0;
    if (!CarriedProgram(data, size)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogSystem, "ERROR:SetUpUpdateService, this installer carries no update "
                      "service: %lu", (unsigned long)win32::LastError());
        return;
    }
    // The service runs what these folders hold: nobody but an administrator may change them.
    if (ProtectProductFolder(log, where.productFolder, where.settingsFile) != 0 ||
        ProtectSetupFolder(log, where.setupFolder) != 0)
        return;
    const std::string folder = installed::UpdateServiceFolder();
    if (folder.empty()) {
        log.Add(vpu::LogMinimal, vpu::LogSystem, "ERROR:SetUpUpdateService, the system names no program files folder; "
                "no service");
        return;
    }
    if (MakeServiceFolder(log, folder) != 0)
        return;
    const std::string program = vpu::JoinPath(folder, installed::kUpdateServiceProgram);
    if (uint32_t rc = WriteServiceProgram(log, program, data, size)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:SetUpUpdateService, cannot write '%s': %lu",
                      program.c_str(), (unsigned long)rc);
        return;
    }
    const char* what = "";
    if (uint32_t rc = installed::EnsureUpdateService(program, where.setupFolder, what)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogSystem, "ERROR:SetUpUpdateService, cannot register the service '%s': %lu",
                      installed::kUpdateServiceName, (unsigned long)rc);
        return;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogSystem,
                  "SetUpUpdateService: service '%s' %s: %s, on demand, local system, for '%s'",
                  installed::kUpdateServiceName, what, installed::UpdateServiceCommand(program).c_str(),
                  where.setupFolder.c_str());
    RemoveProgramInSetupFolder(log, where.setupFolder);
}

void ClearUnfinishedServiceProgram(const std::string& setupFolder)
{
    // The program is written in the service's own folder; an earlier build wrote it in the
    // Setup folder.
    const std::string serviceFolder = installed::UpdateServiceFolder();
    if (!serviceFolder.empty())
        FixedTempBeside(vpu::JoinPath(serviceFolder, installed::kUpdateServiceProgram));
    if (!setupFolder.empty())
        FixedTempBeside(vpu::JoinPath(setupFolder, installed::kUpdateServiceProgram));
}

void RemoveUpdateServiceOf(vpu::SetupLog& log, bool ntFamily)
{
    if (!ntFamily)
        return;
    const char* what = "";
    if (uint32_t rc = installed::RemoveUpdateService(30000, what)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogSystem, "ERROR:RemoveUpdateService, cannot remove the service '%s': %lu",
                      installed::kUpdateServiceName, (unsigned long)rc);
        return;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogSystem, "RemoveUpdateService: service '%s' %s", installed::kUpdateServiceName,
                  what);
    // Its folder holds its program and its log and nothing else; a link in its place is
    // removed as itself.
    const std::string folder = installed::UpdateServiceFolder();
    if (folder.empty())
        return;
    std::string why;
    win32::HeldFolder held;
    if (!held.Open(folder, why)) {
        if (win32::KindOf(folder) == win32::EntryLink)
            win32::RemoveLinkItself(folder);
        return;
    }
    bool later = false;
    for (const char* name : {installed::kUpdateServiceProgram, installed::kUpdateServiceLog}) {
        const std::string path = vpu::JoinPath(folder, name);
        const win32::EntryKind kind = win32::KindOf(path);
        if (kind == win32::EntryLink)
            win32::RemoveLinkItself(path);
        else if (kind == win32::EntryFile && !DeleteFileA(path.c_str()) &&
                 win32::ReplaceAtRestart(path.c_str(), nullptr) == 0)
            later = true;
    }
    held.Close();
    if (later)
        win32::ReplaceAtRestart(folder.c_str(), nullptr);
    else
        RemoveDirectoryA(folder.c_str());
    // The maker's folder above it goes too when nothing else is left in it.
    RemoveDirectoryA(folder.substr(0, folder.rfind('\\')).c_str());
    log.AddFormat(vpu::LogNormal, vpu::LogFile, "RemoveUpdateService: '%s' %s", folder.c_str(),
                  later ? "removed at the next start of Windows" : "removed");
}

}  // namespace orlin
