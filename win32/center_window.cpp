#include "win32/center_window.h"

namespace win32 {

void CenterWindow(HWND window, HWND owner)
{
    RECT r;
    if (!GetWindowRect(window, &r)) return;
    RECT work;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        work.left = work.top = 0;
        work.right = GetSystemMetrics(SM_CXSCREEN);
        work.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    RECT around = work;
    // A hidden or minimised owner (the tray updater's dialog while it sits in the tray) is
    // no place to centre on.
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    LONG x = around.left + ((around.right - around.left) - w) / 2;
    LONG y = around.top + ((around.bottom - around.top) - h) / 2;
    if (x + w > work.right) x = work.right - w;
    if (y + h > work.bottom) y = work.bottom - h;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace win32
