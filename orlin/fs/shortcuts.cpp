/*
 * Finds the Start menu through the registry and writes or removes entries below it.
 * CreateStartMenuShortcut builds the link path and passes it to CreateShortcut, which makes the
 * folder before SaveShellLink fills the link and saves it through COM. An empty menu folder stops
 * both the creation of a menu shortcut and the removal of a group. A COM failure ends in the log,
 * while WriteUrlShortcut and RemoveStartMenuGroup return their errors.
 */
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "orlin/fs/shortcuts.h"

#include <vector>

#include "vpu/path_join.h"
#include "win32/com.h"
#include "win32/last_error.h"
#include "win32/reg_key.h"

namespace orlin {

static const char* const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string GetStartMenuFolder(bool allUsers, bool programs, bool nt)
{
    // The common folders are used only on the NT family; elsewhere allUsers has no effect and the
    // current user's folders are read.
    const bool common = allUsers && nt;
    const char* name = common ? (programs ? "Common Programs" : "Common Start Menu")
                              : (programs ? "Programs" : "Start Menu");
    win32::RegKey key;
    std::string folder;
    if (key.Open(common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, kShellFolders, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        key.QueryText(name, folder) != ERROR_SUCCESS)
        return std::string();
    // A value longer than a path can be is refused: cut short it would name another folder.
    if (folder.size() > MAX_PATH - 1) return std::string();
    return folder;
}

static std::wstring Wide(const std::string& text)
{
    // With length -1 both calls include the terminating null, so "abc" gives n = 4 in a
    // single-byte code page and the buffer ends in a null. A failed conversion gives an empty
    // string, which SaveShellLink refuses.
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::vector<wchar_t> buffer(n);
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer.data(), n);
    return std::wstring(buffer.data());
}

// The COM part of CreateShortcut: S_OK or the failing result.
static HRESULT SaveShellLink(const ShortcutTarget& target, const std::string& linkPath)
{
    // Declared before the interface pointers: locals are destroyed in reverse order, so link and
    // file are gone before the COM scope ends.
    win32::ComScope com;
    // COM set up for the thread in the other threading model is still usable.
    if (FAILED(com.Result()) && com.Result() != RPC_E_CHANGED_MODE) return com.Result();
    win32::ComPtr<IShellLinkA> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.OutVoid());
    if (FAILED(hr)) return hr;
    const std::string path = vpu::JoinPath(target.folder, target.name);
    // The setters change only the link object in memory. The first failure returns before Save, so
    // a half-filled link is never written to disk.
    if (FAILED(hr = link->SetPath(path.c_str()))) return hr;
    if (FAILED(hr = link->SetArguments(target.arguments.c_str()))) return hr;
    if (FAILED(hr = link->SetWorkingDirectory(target.workingFolder.c_str()))) return hr;
    if (FAILED(hr = link->SetIconLocation(target.iconFile.c_str(), 0))) return hr;
    if (!target.description.empty() && FAILED(hr = link->SetDescription(target.description.c_str()))) return hr;
    win32::ComPtr<IPersistFile> file;
    if (FAILED(hr = link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return hr;
    const std::wstring wide = Wide(linkPath);
    if (wide.empty()) return E_INVALIDARG;
    return file->Save(wide.c_str(), TRUE);
}

uint32_t CreateShortcut(vpu::SetupLog& log, const ShortcutTarget& target, const std::string& linkPath)
{
    const size_t slash = linkPath.rfind('\\');
    const std::string folder = slash == std::string::npos ? std::string() : linkPath.substr(0, slash);
    // A folder failure does not stop the attempt to save the link. The two results go separate
    // ways: rc to the caller, hr to the log.
    const uint32_t rc = CreateFolderTree(folder);
    HRESULT hr = SaveShellLink(target, linkPath);
    if (SUCCEEDED(hr))
        log.AddFormat(vpu::LogVerbose, vpu::LogFile, "Shortcut for %s installed in %s", target.name.c_str(),
                      folder.c_str());
    else
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "Shortcut for %s NOT installed in %s, error code: 0x%08X",
                      target.name.c_str(), folder.c_str(), (unsigned)hr);
    return rc;
}

uint32_t CreateStartMenuShortcut(vpu::SetupLog& log, bool nt, const std::string& group, const ShortcutTarget& target,
                                 const std::string& linkName, bool allUsers, bool programs)
{
    const std::string menu = GetStartMenuFolder(allUsers, programs, nt);
    if (menu.empty()) {
        // Without the menu folder the link would land in the root of the current drive.
        log.AddFormat(vpu::LogMinimal, vpu::LogFile, "Shortcut for %s NOT installed in %s, error code: 0x%08X",
                      target.name.c_str(), group.c_str(), (unsigned)HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
        return 0;
    }
    CreateShortcut(log, target, vpu::JoinPath(vpu::JoinPath(menu, group), linkName));
    return 0;
}

uint32_t WriteUrlShortcut(FileOps& ops, const std::string& file, const std::string& baseUrl, const std::string& url)
{
    // The old file goes first because the profile calls replace only the keys they name; other
    // entries of an earlier file would otherwise stay.
    ops.DeleteFileUnlessShared(file, true, false, false);
    if (!WritePrivateProfileStringA("DEFAULT", "BASEURL", baseUrl.c_str(), file.c_str()) ||
        !WritePrivateProfileStringA("InternetShortcut", "URL", url.c_str(), file.c_str())) {
        // Read before the log call, which could change the last error. The second write is skipped
        // when the first fails, so the code belongs to the write that failed.
        uint32_t e = win32::LastError();
        ops.Log().AddFormat(vpu::LogMinimal, vpu::LogFile, "ERROR:WriteUrlShortcut, %s, error code: 0x%08X",
                            file.c_str(), (unsigned)e);
        return e;
    }
    return 0;
}

uint32_t RemoveStartMenuGroup(FileOps& ops, bool nt, const std::string& group, bool allUsers, bool programs)
{
    const std::string menu = GetStartMenuFolder(allUsers, programs, nt);
    // Joining an empty group would give the menu folder itself, and RemoveTree would then work on
    // the whole menu.
    if (menu.empty() || vpu::StripTrailingBackslashes(group).empty()) return ERROR_INVALID_PARAMETER;
    return ops.RemoveTree(vpu::JoinPath(menu, group), "*.*", false, false);
}

}  // namespace orlin
