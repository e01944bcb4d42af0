#pragma once
// The build of this installer, a build setting (INSTALLER_BUILD, 3 unless a release sets
// another; orlin/config/installer_build.cpp, compiled once per build the tree makes), and the
// lowest version a program or setup part has.
#include <cstdint>

namespace orlin {

extern const int32_t kInstallerBuild;

}  // namespace orlin
