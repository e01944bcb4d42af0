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

// Starts the new build and waits for it. The new build's result code, or the error that
// kept it from running (never 0x20000010, which would leave the installation undone).
vpu::Result HandOverInstall(SetupContext& ctx, const std::string& arguments);

}  // namespace orlin
