// The start-of-run system step and the end-of-run restart, bound to the context.
#include <windows.h>

#include "orlin/config/run_steps.h"

#include "orlin/res/resource.h"

namespace orlin {

void SystemInformationStep(SetupContextWin32& context) { RunSystemInformationStep(context.System(), context.Log()); }

void RestartWindowsAtEnd(SetupContextWin32& context)
{
    std::string message = context.String(IDS_MSG_RESTART_REQUIRED);
    RestartWindows(context.System(), context.Log(), message, context.rebootDelay);
}

}  // namespace orlin
