#pragma once
// One operation of the installed installer, with the new builds that take it over: a run
// that ends with 0x20000010 (a new build waits in "setup.ovr") is followed by the
// take-over and the same operation again, at most kMaxHandOvers times. The library's runs
// and the update service's runs go through this one loop.
#include <cstdint>
#include <functional>
#include <string>

#include "installed/program_log.h"

namespace installed {

// The installer in the setup folder, the one program the library and the service run.
std::string InstallerPath(const std::string& setupFolder);

// The parameters of a command line that starts with a program name (quoted or not).
std::string ParametersOf(const std::string& command);

// A new installer build can take over at most this often in one operation.
const int kMaxHandOvers = 2;

enum class HandOverEnd {
    Done,            // the last run ended; code is the operation's result
    RunFailed,       // a run did not start or did not end (runOnce said why)
    TooManyBuilds,   // the installer asked for a new build once more after kMaxHandOvers (logged)
    TakeOverFailed,  // the new build was not put in place (takeOver said why)
};

// runOnce: one run of the installer; false when it did not start or end, else true with
// its result code. takeOver: puts the waiting build in place; false when it did not.
// A new build that finds nothing more still makes the operation one that did something.
HandOverEnd RunWithHandOvers(ProgramLog& log, uint32_t& code, const std::function<bool(uint32_t& code)>& runOnce,
                             const std::function<bool()>& takeOver);

}  // namespace installed
