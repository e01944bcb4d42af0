#pragma once
// The path the system resolves an open handle to: the one answer to "where did this open
// really lead", for the checks that a link or a second name did not take an open elsewhere.
#include <windows.h>

#include <string>

namespace win32 {

// The final path of h without its "\\?\" prefix ("\\?\UNC\server" as "\\server") and
// without a trailing backslash; empty when it cannot be read. known: false where the
// system cannot say at all (GetFinalPathNameByHandle is Vista's).
std::string FinalPathOf(HANDLE h, bool& known);

}  // namespace win32
