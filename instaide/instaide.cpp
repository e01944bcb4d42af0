// Install library stand-in: users from "Instaide.ini" beside the library, a queue
// folder per user (the layout is described in instaide.h).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "instaide.h"

#include "win32/replace_file.h"

namespace {

HINSTANCE g_module = nullptr;

std::string LibraryFolder()
{
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_module, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return std::string();
    std::string path(buf, n);
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string IniPath() { return LibraryFolder() + "Instaide.ini"; }

std::string ReadIni(const char* section, const char* key)
{
    char buf[1024];
    DWORD n = GetPrivateProfileStringA(section, key, "", buf, sizeof buf, IniPath().c_str());
    return std::string(buf, n);
}

std::string QueueRoot()
{
    std::string root = ReadIni("Queue", "Root");
    if (root.empty()) root = LibraryFolder() + "Palm";
    if (!root.empty() && root.back() == '\\') root.pop_back();
    return root;
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 name devices, whatever follows a dot.
bool IsDeviceName(const std::string& name)
{
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base.size() == 3)
        return !lstrcmpiA(base.c_str(), "CON") || !lstrcmpiA(base.c_str(), "PRN") || !lstrcmpiA(base.c_str(), "AUX") ||
               !lstrcmpiA(base.c_str(), "NUL");
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
        return !lstrcmpiA(base.substr(0, 3).c_str(), "COM") || !lstrcmpiA(base.substr(0, 3).c_str(), "LPT");
    return false;
}

// A name that stands for a folder or file of its own: Windows drops trailing dots and
// blanks ("Alice." is "Alice") and opens a device for a device name, so such names would
// let two users share a queue.
bool ValidName(const std::string& name)
{
    if (name.empty() || name.size() > 259 || name.back() == '.' || name.back() == ' ' || IsDeviceName(name))
        return false;
    for (unsigned char c : name)
        if (c < 32 || strchr("\\/:*?\"<>|", c)) return false;
    return true;
}

int Count()
{
    std::string text = ReadIni("Users", "Count");
    int n = atoi(text.c_str());
    return n < 0 ? 0 : n;
}

bool UserAt(int index, std::string& name)
{
    if (index < 0 || index >= Count()) return false;
    char key[32];
    wsprintfA(key, "User%d", index);
    name = ReadIni("Users", key);
    return ValidName(name);
}

bool IsUser(const std::string& name)
{
    int n = Count();
    for (int i = 0; i < n; ++i) {
        std::string u;
        if (UserAt(i, u) && lstrcmpiA(u.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

bool MakeFolder(const std::string& path)
{
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool AppendLog(const std::string& root, const std::string& line)
{
    HANDLE h = CreateFileA((root + "\\queue.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string text = line + "\r\n";
    DWORD done = 0;
    bool ok = WriteFile(h, text.data(), (DWORD)text.size(), &done, nullptr) && done == text.size();
    CloseHandle(h);
    return ok;
}

}  // namespace

extern "C" {

int WINAPI IaUserCount(void) { return Count(); }

int WINAPI IaUserName(int index, char* name, int* size)
{
    std::string user;
    if (!name || !size || *size <= 0 || !UserAt(index, user)) return 0;
    if ((int)user.size() >= *size) return 0;
    lstrcpynA(name, user.c_str(), *size);
    *size = (int)user.size() + 1;
    return (int)user.size();
}

int WINAPI IaPrepareQueue(const char* user, const char* fileName) { return 0; }

int WINAPI IaQueueFile(const char* user, const char* path)
{
    if (!user || !path || !ValidName(user) || !IsUser(user)) return -1;
    std::string source = path;
    size_t slash = source.find_last_of("\\/");
    std::string bare = slash == std::string::npos ? source : source.substr(slash + 1);
    if (!ValidName(bare)) return -1;
    DWORD attributes = GetFileAttributesA(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;

    std::string root = QueueRoot();
    std::string folder = root + "\\" + user;
    if (!MakeFolder(root) || !MakeFolder(folder) || !MakeFolder(folder + "\\Install")) return -1;
    folder += "\\Install\\";
    // Copied under a temporary name first, so the queue never holds a half-written file.
    std::string partial = folder + bare + ".partial";
    if (!CopyFileA(source.c_str(), partial.c_str(), FALSE)) return -1;
    if (win32::ReplaceByRename(partial.c_str(), (folder + bare).c_str()) != 0) {
        DeleteFileA(partial.c_str());
        return -1;
    }
    return AppendLog(root, std::string(user) + "|" + bare) ? 0 : -1;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}
}
