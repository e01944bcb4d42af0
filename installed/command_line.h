#pragma once
// The installer command lines the library builds. Pure functions: no system calls, so
// that the rules can be tested on their own.
#include <cstdint>
#include <string>

namespace installed {

// The quiet mode the caller asks for: 1 the user asked for the update (progress shown),
// 2 an automatic update (nothing shown). None is used for the dialogs and the uninstall.
enum Mode { ModeNone = 0, ModeUser = 1, ModeAutomatic = 2 };

// Builds '"<installer>" <operation> <quiet switch> <caller switches>'. The caller's text
// may name only the value-less switches "/progress", "/overwrite", "/silent",
// "/verysilent", "/noreboot" and "/nolog" (any case, "-" or "/"); they are passed on in
// their plain form. Mode 1 puts "/silent" first, so that "/progress" turns it into the
// progress mode; mode 2 puts "/verysilent" first. False, with why set, for a mode other
// than 1 or 2 (ModeNone is allowed only with allowNone) or a caller text that holds
// anything else: a word that is no switch, a switch with a value, quotes.
bool BuildInstallerCommand(const std::string& installer, const char* operation, int mode, bool allowNone,
                           const char* callerSwitches, std::string& command, std::string& why);

// The build of a part from its [Parts] text "<name>-<hex version>", read as the installer
// reads it: the version follows the first "-". False when there is no "-", no hex digit
// after it, or the version is -1 (not installed).
bool ParsePartBuild(const std::string& text, int32_t& build);

}  // namespace installed
