#pragma once
// The build of this installer, a build setting (INSTALLER_BUILD, 3 unless a release sets
// another), and the lowest version a program or setup part has.
#include <cstdint>

#ifndef INSTALLER_BUILD
#error "INSTALLER_BUILD is a build setting of the installer (CMake's INSTALLER_BUILD)"
#endif

namespace orlin {

const int32_t kInstallerBuild = INSTALLER_BUILD;

}  // namespace orlin
