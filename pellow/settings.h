#pragma once
// The tray updater's settings in the profile file "Data\config.ini", section "Updates".
// Every read goes to the file; a missing file or key takes its default.
#include <cstdint>
#include <string>

namespace pellow {

struct UpdaterSettings {
    long automaticUpdate = 1;
    long updatePeriod = 240;
    long syncAllUsers = 1;
    long userToSync = 0;
    int64_t lastUpdateTry = 0;
};

// Reads a decimal number as the settings file holds it: optional leading blanks and
// sign, then digits up to the first non-digit; no leading digit reads as 0. A number
// beyond the type's range is clamped.
int64_t ParseDecimal(const char* text, int64_t min, int64_t max);

UpdaterSettings ReadSettings(const std::string& iniPath);
// Writes "SyncAllUsers", "UserToSync", "AutomaticUpdate" and "UpdatePeriod" in that
// order; never "LastUpdateTry". False when a write failed.
bool WriteSettings(const std::string& iniPath, const UpdaterSettings& s);
// The worker's record of a successful server update.
bool WriteLastUpdateTry(const std::string& iniPath, int64_t secondsSince1970);

// "LastUpdateTry" as "%B %d, %Y  %H:%M:%S" in local time; empty when it cannot be
// converted. Callers leave the field alone for values of 0 and below.
std::string FormatLastUpdateTry(int64_t secondsSince1970);

}  // namespace pellow
