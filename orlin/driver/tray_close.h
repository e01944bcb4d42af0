#pragma once
// The uninstall's first step: every running tray updater of the product, in every session,
// is asked to exit and given a time to do so, so that nothing of the product runs or writes
// into its folders while they are removed. A tray still running after that keeps its files
// in use; the removal queues them for the next restart, as for any file in use.
#include <cstdint>
#include <string>

#include "vpu/setup_log.h"
#include "win32/handle.h"

namespace orlin {

// Sets the trays' quit request (quitEvent holds it until the caller's end, so that a tray
// that looks late still sees it) and waits up to waitMs for the processes whose program is
// pellowPath. Returns how many still run.
int CloseTrayUpdaters(vpu::SetupLog& log, const std::string& pellowPath, uint32_t waitMs, win32::Handle& quitEvent);

}  // namespace orlin
