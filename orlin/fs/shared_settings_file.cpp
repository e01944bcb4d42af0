#include <windows.h>
#include <aclapi.h>

#include "orlin/fs/shared_settings_file.h"

#include "win32/find_file.h"
#include "win32/last_error.h"

namespace orlin {

// Read, write, run and delete: what the system's "Modify" grants.
static const DWORD kModifyRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;

uint32_t WithUsersModify(PACL old, PACL* updated)
{
    *updated = nullptr;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                  &users))
        return win32::LastError();
    EXPLICIT_ACCESS_A access;
    ZeroMemory(&access, sizeof access);
    access.grfAccessPermissions = kModifyRights;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = (LPSTR)users;
    const DWORD rc = SetEntriesInAclA(1, &access, old, updated);
    FreeSid(users);
    return rc;
}

static uint32_t GrantUsersModify(const std::string& path)
{
    PACL old = nullptr, updated = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                     nullptr, &sd);
    if (rc == ERROR_SUCCESS)
        rc = WithUsersModify(old, &updated);
    if (rc == ERROR_SUCCESS)
        rc = SetNamedSecurityInfoA((LPSTR)path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   updated, nullptr);
    if (updated) LocalFree(updated);
    if (sd) LocalFree(sd);
    return rc;
}

uint32_t ShareSettingsFile(vpu::SetupLog& log, const std::string& path, bool nt)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (win32::IsLink(a) || (a & FILE_ATTRIBUTE_DIRECTORY))) {
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:ShareSettingsFile, '%s' is not a plain file; left alone",
                      path.c_str());
        return ERROR_BAD_PATHNAME;
    }
    if (a == INVALID_FILE_ATTRIBUTES) {
        // Made exclusively: a name that came in meanwhile is not taken over.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const uint32_t rc = win32::LastError();
            log.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:ShareSettingsFile, cannot create '%s': %lu",
                          path.c_str(), (unsigned long)rc);
            return rc;
        }
        CloseHandle(h);
    }
    if (!nt)
        return 0;
    const uint32_t rc = GrantUsersModify(path);
    if (rc != 0) {
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:ShareSettingsFile, cannot let the users modify '%s': %lu",
                      path.c_str(), (unsigned long)rc);
        return rc;
    }
    log.AddFormat(vpu::LogNormal, vpu::LogFile, "ShareSettingsFile: the users may modify '%s'", path.c_str());
    return 0;
}

}  // namespace orlin
