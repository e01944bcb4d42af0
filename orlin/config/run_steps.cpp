// The start-of-run system step and the end-of-run restart, bound to the context.
#include <windows.h>

#include "orlin/config/run_steps.h"

namespace orlin {

namespace {
const unsigned kStringRestartMessage = 2818;
}

void SystemInformationStep(SetupContextWin32& context) { RunSystemInformationStep(context.System(), context.Log()); }

void RestartWindowsAtEnd(SetupContextWin32& context)
{
    std::string message = context.String(kStringRestartMessage, "Corvane Setup requires Windows to be restarted.");
    RestartWindows(context.System(), context.Log(), message, context.rebootDelay);
}

}  // namespace orlin
