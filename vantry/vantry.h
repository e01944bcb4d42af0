#pragma once
// The setup-interface library "vantry.dll": the tray updater's way to the installer.
//
// Layout: the library lives in the setup folder of the installation (the install folder
// joined with "Setup", the installer's "%SETUPPATH%"), and its setup folder is always the
// folder of the library file itself. The installed installer is "orlin.exe" in that same
// folder ("%SETUPPATH%\orlin.exe"); the library never runs any other program. Beside them
// lie "setup.ini", the installer's reboot marker "reboot.txt", the waiting copies
// "setup.ovr" (a new installer build) and "vantry.ovr" (a new library), and the library's
// own log "vantry.log".
//
// Every export is __stdcall and exported under its plain name. The first arguments that
// the caller passes as 0 are not used. Status results: 0 success, 1 time-out, 2 any
// other failure (the caller maps 1 to 1460 and the rest to 5555).
#include <windows.h>

#include <cstdint>

extern "C" {

// Starts an update cycle in [UpdateSummary] of setup.ini; 0 or a system error.
int WINAPI vantryStartStat(int reserved);

// Runs '"orlin.exe" /downloadpkgs' with the quiet mode of mode (1 user-requested: "/silent"
// and the caller's switches, so "/progress" shows the progress; 2 automatic:
// "/verysilent") and the caller's switch text; *result := the installer's result code.
int WINAPI vantryUpdatePackages(int reserved, const char* switches, int reserved2, int mode, uint32_t* result);

// Puts the path of "vantry.ovr" into the buffer when it is newer than the running
// library, otherwise an empty text. 0, or a system error for a buffer that is missing or
// too small (then it is left empty when it has room for that).
int WINAPI vantryGimmePathToVantryVpu(int reserved, char* buffer, int size);

// As vantryUpdatePackages for '"orlin.exe" /refresh' (the caller adds "/overwrite").
int WINAPI vantryUpdateFilesEx(int reserved, const char* switches, int reserved2, int mode, uint32_t* result);

// 1 when the installer's reboot marker exists, else 0.
int WINAPI vantryIsRebootNeeded(int reserved);

// Runs '"orlin.exe" /stopstat /silent /progress': the summary of the cycle is written
// and shown. The result code of the cycle is not needed for that.
int WINAPI vantryStopStat(int reserved, uint32_t result);

// Runs '"orlin.exe" /setproxy'. 0 when the dialog was shown (closed with OK or
// Cancel), else the installer's result code or the system error.
int WINAPI vantrySetProxyDialog(int reserved, int reserved2);

// *build := the installed build of the program part from setup.ini. 0 when it is valid.
int WINAPI vantryGetPartVersions(int reserved, int reserved2, int reserved3, uint32_t* build);

// The uninstall string's entry point: "rundll32 <library>,RunSetup [OEM id]" runs
// '"orlin.exe" /uninstall' (with "/oem <id>" when one is given) and waits for it.
void CALLBACK RunSetup(HWND window, HINSTANCE instance, LPSTR commandLine, int show);
}
