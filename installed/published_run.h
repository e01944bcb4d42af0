#pragma once
// The facts of the update service's last run as the service publishes them below the
// product's HKLM key, which every user can read: a tray updater in another session, or one
// that did not ask for that run, learns from them what the run did. Written and read here
// only: the service writes them and answers "last result" from them, the trays read them.
#include <windows.h>

#include <cstdint>
#include <string>

#include "vpu/result_codes.h"

namespace installed {

struct PublishedRun {
    uint32_t state = 0;  // vpu::ServiceState
    uint32_t reason = 0;
    uint32_t packagesResult = 0;
    uint32_t filesResult = 0;
    uint32_t restartNeeded = 0;
    uint32_t newBuild = 0;
    uint32_t clientProcess = 0;  // the process that asked for the run
    // Tells one published run from the next: the service's run number and time.
    std::string stamp;
    uint32_t verb = 0;  // what it asked for (vpu::ServiceVerb)
};

// "<product key>\<results key>" for the OEM id of the Setup folder's setup.ini.
std::string PublishedRunKey(const std::string& setupFolder);

// The values under root\key; false when there is no published run (no key, no state).
bool ReadPublishedRun(HKEY root, const std::string& key, PublishedRun& out);

// Writes run under root\key with the next run number and the local time (its stamp is
// not read). 0 or the registry error of the key.
vpu::Result WritePublishedRun(HKEY root, const std::string& key, const PublishedRun& run);

// A run that did not end with the installer's success: refused, busy, a malformed
// request, or a result code of either operation that is an error.
bool PublishedRunFailed(const PublishedRun& run);

}  // namespace installed
