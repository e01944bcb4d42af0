#pragma once
// The update service's share of an installation: the installer writes the service
// program it carries into the Setup folder and registers the service (install, repair
// and every file update register it again when it is missing or points elsewhere); the
// uninstall stops and deletes it before any file goes. The Windows 95 family gets no
// service: there the installer runs directly. Include <windows.h> first.
#include <string>

#include "vpu/setup_log.h"

namespace orlin {

// Writes "<setupFolder>\updsvc.exe" from the installer's resources when it is missing or
// differs, then registers the service for it. Every step is logged; a failure leaves the
// installation as it is (the tray updater then starts the installer as before).
void SetUpUpdateService(vpu::SetupLog& log, const std::string& setupFolder, bool ntFamily);

// Stops and deletes the service, logged.
void RemoveUpdateServiceOf(vpu::SetupLog& log, bool ntFamily);

}  // namespace orlin
