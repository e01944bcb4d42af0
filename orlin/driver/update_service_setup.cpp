#include <windows.h>

#include "orlin/driver/update_service_setup.h"

#include <aclapi.h>

#include <cstring>

#include "orlin/fs/file_ops.h"
#include "orlin/fs/pending_replacements.h"
#include "orlin/fs/shared_settings_file.h"
#include "orlin/res/resource.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/text_case.h"
#include "win32/file.h"
#include "win32/last_error.h"
#include "win32/replace_file.h"
#include "win32/update_service.h"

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

uint32_t ProtectSetupFolder(vpu::SetupLog& log, const std::string& setupFolder)
{
    PSECURITY_DESCRIPTOR sd = win32::SecurityFromText(win32::kSetupFolderSddl);
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    DWORD rc = sd && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) ? ERROR_SUCCESS : win32::LastError();
    if (rc == ERROR_SUCCESS)
        rc = SetNamedSecurityInfoA(const_cast<char*>(setupFolder.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   dacl, nullptr);
    if (sd)
        LocalFree(sd);
    if (rc != ERROR_SUCCESS) {
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:ProtectSetupFolder, cannot set the access list of '%s': %lu",
                      setupFolder.c_str(), (unsigned long)rc);
        return rc;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogFile, "ProtectSetupFolder: '%s' is written by SYSTEM and Administrators only",
                  setupFolder.c_str());
    return ShareSettingsFile(log, vpu::JoinPath(setupFolder, vpu::kLibraryLogFile), true);
}

void SetUpUpdateService(vpu::SetupLog& log, const std::string& setupFolder, bool ntFamily)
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
    // The service runs what this folder holds: nobody but an administrator may write it.
    if (ProtectSetupFolder(log, setupFolder) != 0)
        return;
    const std::string program = vpu::JoinPath(setupFolder, win32::kUpdateServiceProgram);
    if (uint32_t rc = WriteServiceProgram(log, program, data, size)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:SetUpUpdateService, cannot write '%s': %lu",
                      program.c_str(), (unsigned long)rc);
        return;
    }
    const char* what = "";
    if (uint32_t rc = win32::EnsureUpdateService(program, what)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogSystem, "ERROR:SetUpUpdateService, cannot register the service '%s': %lu",
                      win32::kUpdateServiceName, (unsigned long)rc);
        return;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogSystem, "SetUpUpdateService: service '%s' %s: %s, on demand, local system",
                  win32::kUpdateServiceName, what, win32::UpdateServiceCommand(program).c_str());
}

void ClearUnfinishedServiceProgram(const std::string& setupFolder)
{
    if (!setupFolder.empty())
        FixedTempBeside(vpu::JoinPath(setupFolder, win32::kUpdateServiceProgram));
}

void RemoveUpdateServiceOf(vpu::SetupLog& log, bool ntFamily)
{
    if (!ntFamily)
        return;
    const char* what = "";
    if (uint32_t rc = win32::RemoveUpdateService(30000, what))
        log.AddFormat(vpu::LogMinimal, vpu::LogSystem, "ERROR:RemoveUpdateService, cannot remove the service '%s': %lu",
                      win32::kUpdateServiceName, (unsigned long)rc);
    else
        log.AddFormat(vpu::LogNormal, vpu::LogSystem, "RemoveUpdateService: service '%s' %s", win32::kUpdateServiceName,
                      what);
}

}  // namespace orlin
