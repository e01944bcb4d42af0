#include <windows.h>

#include "orlin/driver/update_service_setup.h"

#include <aclapi.h>

#include <cstring>

#include "orlin/fs/file_ops.h"
#include "orlin/fs/shared_settings_file.h"
#include "orlin/res/resource.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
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

// 0, or the system error; a program in use (the service runs) is replaced at the next start.
uint32_t WriteProgram(vpu::SetupLog& log, const std::string& program, const void* data, DWORD size)
{
    if (SameBytes(program, data, size))
        return 0;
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
        log.AddFormat(vpu::LogNormal, vpu::LogFile, "SetUpUpdateService: '%s' written", program.c_str());
        return 0;
    }
    const uint32_t rc = win32::ReplaceAtRestart(temp.c_str(), program.c_str());
    if (rc == 0)
        log.AddFormat(vpu::LogNormal, vpu::LogFile, "SetUpUpdateService: '%s' is in use; the new one replaces it at "
                      "the next start of Windows", program.c_str());
    else
        DeleteFileA(temp.c_str());
    return rc;
}

}  // namespace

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
    if (uint32_t rc = WriteProgram(log, program, data, size)) {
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
