#include "win32/folder_security.h"

#include <aclapi.h>
#include <sddl.h>

#include "vpu/path_join.h"
#include "win32/handle.h"

namespace win32 {

namespace {

const char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const char kCreatorOwner[] = "S-1-3-0";

std::string SidText(PSID sid)
{
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return std::string();
    std::string out = text;
    LocalFree(text);
    return out;
}

bool IsTrusted(const std::string& sid, const std::vector<std::string>& trusted)
{
    for (const std::string& t : trusted)
        if (_stricmp(t.c_str(), sid.c_str()) == 0)
            return true;
    return false;
}

// The specific rights a mask gives on a folder, generic rights mapped as for files.
DWORD FolderRights(DWORD mask)
{
    GENERIC_MAPPING map = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mask, &map);
    return mask;
}

// What in mask lets its holder change the folder in its role, as words; empty for nothing.
std::string HarmfulRights(DWORD mask, FolderRole role, bool onChildren)
{
    // What a folder above passes on reaches only folders that inherit, and each of those
    // on the way is checked in its own right.
    if (role == FolderAbove && onChildren)
        return std::string();
    const DWORD rights = FolderRights(mask);
    if (rights & WRITE_DAC)
        return "may change its access list";
    if (rights & WRITE_OWNER)
        return "may take it over";
    if (role == FolderWorkedIn) {
        if (rights & DELETE)
            return onChildren ? "may delete or rename what it holds" : "may rename or delete it";
        if (rights & FILE_DELETE_CHILD)
            return "may delete or rename what it holds";
        if (rights & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY))
            return onChildren ? "may write into what it holds" : "may write into it";
        return std::string();
    }
    // A folder above: adding entries is harmless (the root of a drive lets users make
    // folders), removing or renaming one is not.
    if (rights & DELETE)
        return "may rename or delete it";
    if (rights & FILE_DELETE_CHILD)
        return "may rename or delete what it holds";
    return std::string();
}

}  // namespace

std::string ProcessAccount()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::string();
    Handle owned(token);
    char buf[256];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buf, sizeof buf, &size))
        return std::string();
    return SidText(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid);
}

std::vector<std::string> TrustedAccounts(const std::vector<std::string>& extra)
{
    std::vector<std::string> out = {"S-1-5-18", "S-1-5-32-544", kTrustedInstaller};
    const std::string self = ProcessAccount();
    if (!self.empty())
        out.push_back(self);
    for (const std::string& e : extra)
        if (!e.empty())
            out.push_back(e);
    return out;
}

std::string FolderSecurityFault(PSECURITY_DESCRIPTOR sd, FolderRole role, const std::vector<std::string>& trusted)
{
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!sd || !GetSecurityDescriptorOwner(sd, &owner, &ownerDefaulted))
        return "its security cannot be read";
    // The owner may always change the access list.
    if (owner && !IsTrusted(SidText(owner), trusted))
        return "the owner " + SidText(owner) + " is not trusted";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
        return "its access list cannot be read";
    if (!present || !dacl)
        return "it has no access list: everyone may change it";
    for (DWORD i = 0; i < dacl->AceCount; i++) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)))
            return "its access list cannot be read";
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;  // a denial takes nothing away from the check; other kinds give nothing here
        ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        const std::string sid = SidText(reinterpret_cast<PSID>(&allowed->SidStart));
        if (IsTrusted(sid, trusted) || sid == kCreatorOwner)
            continue;
        const bool onSelf = !(ace->AceFlags & INHERIT_ONLY_ACE);
        const bool onChildren = (ace->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
        std::string harm;
        if (onSelf)
            harm = HarmfulRights(allowed->Mask, role, false);
        if (harm.empty() && onChildren)
            harm = HarmfulRights(allowed->Mask, role, true);
        if (!harm.empty())
            return sid + " " + harm;
    }
    return std::string();
}

std::string FolderFault(const std::string& path, FolderRole role, const std::vector<std::string>& trusted)
{
    Handle h(CreateFileA(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.IsOpen())
        return "cannot be opened (" + std::to_string(GetLastError()) + ")";
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.Get(), &info))
        return "cannot be read (" + std::to_string(GetLastError()) + ")";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "is a link or junction";
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = GetSecurityInfo(h.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        return "its security cannot be read (" + std::to_string(rc) + ")";
    const std::string fault = FolderSecurityFault(sd, role, trusted);
    LocalFree(sd);
    return fault;
}

std::string FolderChainFault(const std::string& folder, const std::vector<std::string>& trusted)
{
    std::string path = vpu::StripTrailingBackslashes(folder);
    FolderRole role = FolderWorkedIn;
    for (;;) {
        // The root keeps its backslash: "C:" alone is the current folder of the drive.
        const std::string open = path.size() == 2 && path[1] == ':' ? path + "\\" : path;
        const std::string fault = FolderFault(open, role, trusted);
        if (!fault.empty())
            return "'" + open + "': " + fault;
        const size_t slash = path.rfind('\\');
        if (slash == std::string::npos || slash < 2)
            return std::string();
        path = path.substr(0, slash);
        role = FolderAbove;
    }
}

}  // namespace win32
