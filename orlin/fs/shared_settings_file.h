#pragma once
// The tray updater's settings file "%RWPATH%\config.ini", which every user of the machine
// changes from the tray: the installation gives the users' group the right to modify
// that one file (nothing else in the product's folders). The file holds numbers only;
// no part of the product that runs with more rights takes a program or a path from it.
// Include <windows.h> first.
#include <cstdint>
#include <string>

#include "vpu/setup_log.h"

namespace orlin {

// The access list old (may be null) with the users' group allowed to modify: a new
// list in *updated (LocalFree it). 0 or the error.
uint32_t WithUsersModify(PACL old, PACL* updated);

// Makes the file (empty) when it is missing and adds to its access list the users'
// group (S-1-5-32-545) with the modify rights. A link in its place is refused. Systems
// without security (Windows 95, 98, ME) only get the file. 0 or the error, logged.
uint32_t ShareSettingsFile(vpu::SetupLog& log, const std::string& path, bool nt);

}  // namespace orlin
