#pragma once
// The system path macros "%SYS%", "%WINDIR%" and "%PRGFILES%" at the start of a path.
#include <string>

namespace orlin {

// Replaces a leading system macro (case-sensitive) by its folder joined with the rest of
// the path; "%PRGFILES%" gives an empty folder when "ProgramFilesDir" cannot be read.
// Any other path is returned unchanged.
std::string ExpandSystemMacros(const std::string& path);

}  // namespace orlin
