#pragma once
// A fresh installation that met a newer installer build: the new build, unpacked as
// "setup.ovr" in the setup folder, is put in place as the installed installer and runs
// the same installation to its end; its result is the run's.
#include <string>

#include "vpu/result_codes.h"

namespace orlin {

class SetupContext;

// The command line of the new build: the arguments this run was given, then, for a run
// whose wizard has already been answered, the folder chosen and a quiet mode with the
// progress page, so that the user is not asked twice.
std::string HandOverArguments(const std::string& arguments, bool wizardAnswered, const std::string& installFolder);

// After an installation: the running installer is copied to "%SETUPPATH%\orlin.exe"
// when none is there yet, so that a later caller (the setup-interface library, the
// uninstall) only has to run it and never writes into the setup folder first. A newer
// build waiting in "setup.ovr" stays beside it for the library's hand-over. Logged;
// a failed copy leaves nothing under the name and is no failure of the installation.
void PlaceInstalledInstaller(SetupContext& ctx);

// Starts the new build and waits for it. The new build's result code, or the error that
// kept it from running (never 0x20000010, which would leave the installation undone).
vpu::Result HandOverInstall(SetupContext& ctx, const std::string& arguments);

}  // namespace orlin
