#pragma once
// Putting a folder and a name together with one backslash between them.
#include <string>

namespace vpu {

// An empty folder gives the name, an empty name the folder; otherwise a backslash is put
// between them unless the folder ends with one or the name starts with one.
std::string JoinPath(const std::string& folder, const std::string& name);

// The path without its trailing backslashes.
std::string StripTrailingBackslashes(const std::string& path);

}  // namespace vpu
