#pragma once
// The update service's share of an installation: the installer writes the service
// program it carries into the Setup folder and registers the service (install, repair
// and every file update register it again when it is missing or points elsewhere); the
// uninstall stops and deletes it before any file goes. The Windows 95 family gets no
// service: there the installer runs directly. Include <windows.h> first.
#include <string>

#include "vpu/setup_log.h"

namespace orlin {

// The folders the service setup protects and records.
struct ServiceInstallation {
    std::string productFolder;  // the install folder
    std::string setupFolder;    // its Setup folder, whose installer the service runs
    std::string settingsFile;   // DATA\config.ini, which the users keep modifying
};

// Gives the product folder and its Setup folder their protected access lists, writes the
// service program the installer carries into the service's own folder (under the
// system's program files folder, whatever install folder was chosen) when it is missing
// or differs, then registers the service for it and for this installation. Every step is
// logged; a failure leaves the installation as it is (the tray updater then starts the
// installer as before).
void SetUpUpdateService(vpu::SetupLog& log, const ServiceInstallation& where, bool ntFamily);

// Puts the carried service program (data, size) in place as program when it is missing or
// differs: written whole under the unfinished name (program + ".tmp"), then renamed over
// it. While the service runs, the copy waits as program + ".queued" with its rename over
// the program recorded for the next start of Windows; later runs leave it so (and record
// the rename again when a stopped run left it unrecorded). A queued copy goes once the
// program itself is current. 0 or the system error.
uint32_t WriteServiceProgram(vpu::SetupLog& log, const std::string& program, const void* data, DWORD size);

// Removes the unfinished copy of the service program that a run killed while it wrote it
// left in the service's own folder (or, by an earlier build, the Setup folder); a queued
// copy stays. Called once the run knows the installed
// folder and holds the installer's instance lock, so no other installer is writing there.
void ClearUnfinishedServiceProgram(const std::string& setupFolder);

// Gives the Setup folder (and what it holds) the access list of installed::kSetupFolderSddl,
// so that no user can put another program where the service runs one, then lets the
// users write the library's log there (the library runs in their tray updater). 0 or the
// error, logged.
uint32_t ProtectSetupFolder(vpu::SetupLog& log, const std::string& setupFolder);

// Gives the product folder (and what it holds) the access list of installed::kProductFolderSddl,
// then lets the users modify the settings file again. 0 or the error, logged.
uint32_t ProtectProductFolder(vpu::SetupLog& log, const std::string& productFolder, const std::string& settingsFile);

// Stops and deletes the service, then removes its program, its log and its folder (at the
// next start of Windows when the program is still in use), logged.
void RemoveUpdateServiceOf(vpu::SetupLog& log, bool ntFamily);

}  // namespace orlin
