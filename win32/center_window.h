#pragma once
// Places a window centred on another (its owner), or on the work area of the monitor it is
// on when there is no visible owner, and never off that work area.
#include <windows.h>

namespace win32 {

void CenterWindow(HWND window, HWND owner);

}  // namespace win32
