#pragma once
// Program-relative paths: every file the tray updater uses lies relative to the folder
// of its own executable.
#include <windows.h>

#include <string>

namespace pellow {

// The folder of module (this program when null) joined with relative; false, with out
// left unchanged, when the module path cannot be read.
bool ModulePath(const char* relative, std::string& out, HMODULE module = nullptr);

// Joins a folder ending in a backslash or not with a relative path.
std::string JoinPath(const std::string& folder, const char* relative);

}  // namespace pellow
