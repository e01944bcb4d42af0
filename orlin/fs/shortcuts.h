#pragma once
// Start-menu entries: shell links made through COM, Internet shortcut files, and the
// removal of a program group.
#include <cstdint>
#include <string>

#include "orlin/fs/file_ops.h"
#include "vpu/setup_log.h"

namespace orlin {

// The Start-menu folder from the "Shell Folders" key: for all users on the NT family
// HKLM "Common Programs" (programs) or "Common Start Menu"; otherwise HKCU "Programs"
// or "Start Menu". Empty when the value cannot be read.
std::string GetStartMenuFolder(bool allUsers, bool programs, bool nt);

// What a shell link points to. An empty description sets none.
struct ShortcutTarget {
    std::string folder;  // the target file's folder
    std::string name;    // the target file's name
    std::string arguments;
    std::string workingFolder;
    std::string iconFile;  // icon index 0
    std::string description;
};

// Creates the folder of linkPath and saves a shell link there. Logs the outcome; a COM
// failure appears only in the log. Returns the result of creating the folder.
uint32_t CreateShortcut(vpu::SetupLog& log, const ShortcutTarget& target, const std::string& linkPath);
// CreateShortcut under GetStartMenuFolder(allUsers, programs)\group\linkName. Always 0.
uint32_t CreateStartMenuShortcut(vpu::SetupLog& log, bool nt, const std::string& group, const ShortcutTarget& target,
                                 const std::string& linkName, bool allUsers, bool programs);
// Replaces file with an Internet shortcut: [DEFAULT] BASEURL, then [InternetShortcut]
// URL. 0 or the system error of the failed write (logged).
uint32_t WriteUrlShortcut(FileOps& ops, const std::string& file, const std::string& baseUrl, const std::string& url);
// Deletes the files of the group's folder (no subfolders, nothing scheduled) and the
// folder. 0 or the last error; ERROR_INVALID_PARAMETER for an empty group or an
// unknown Start-menu folder, so that nothing outside a group is ever touched.
uint32_t RemoveStartMenuGroup(FileOps& ops, bool nt, const std::string& group, bool allUsers, bool programs);

}  // namespace orlin
