#pragma once
// Puts a new installer build in place: a build that took over an operation leaves itself
// in "setup.ovr" beside the installed installer and ends with 0x20000010. The installer
// and the setup library both take the new build over this one way.
#include <windows.h>

#include <cstdint>

namespace win32 {

enum class NewInstallerFault {
    None,
    Missing,      // there is no file under waiting's name
    NotAProgram,  // it is not a 32-bit Windows program: it would leave no installer to run
    SameProgram,  // the same bytes as the installer that asked: it would hand over for ever
    NotInPlace,   // the copy or the rename failed; the installed installer is unchanged
};

// Checks waiting, copies it beside program under a temporary name (program + ".tmp") and
// renames that over program in one step, so that the installed installer is never a
// cut-off file. The installer that has just ended may still be held a moment: the rename
// is tried by the retry rule (vpu/retry.h), with sleep(ms) between tries (null: Sleep).
// waiting stays: it is the copy the new build's own self-update compares. current is the
// installer that asked for the hand-over. error: the system error of the fault, else 0.
NewInstallerFault PutNewInstallerInPlace(const char* waiting, const char* program, const char* current,
                                         uint32_t& error, void (*sleep)(uint32_t ms) = nullptr);

}  // namespace win32
