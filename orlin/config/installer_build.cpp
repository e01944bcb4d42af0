#include "orlin/config/installer_build.h"

#ifndef INSTALLER_BUILD
#error "INSTALLER_BUILD is a build setting of the installer (CMake's INSTALLER_BUILD)"
#endif

namespace orlin {

const int32_t kInstallerBuild = INSTALLER_BUILD;

}  // namespace orlin
