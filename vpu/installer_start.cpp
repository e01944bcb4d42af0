#include "vpu/installer_start.h"

namespace vpu {

InstallerStart DecideInstallerStart(const StartSituation& s)
{
    if (s.ntFamily && s.update && s.service)
        return InstallerStart::Service;
    const bool hasConsentPrompt = s.ntFamily && s.major >= 6;
    if (!hasConsentPrompt || s.elevated)
        return InstallerStart::Direct;
    return s.scheduled ? InstallerStart::Skip : InstallerStart::RunAs;
}

const char* InstallerStartName(InstallerStart start)
{
    switch (start) {
    case InstallerStart::Direct: return "directly";
    case InstallerStart::RunAs: return "through runas";
    case InstallerStart::Skip: return "skipped";
    case InstallerStart::Service: return "through the update service";
    }
    return "?";
}

}  // namespace vpu
