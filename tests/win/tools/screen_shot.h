#pragma once
// Screenshots for the test programs: a rectangle of the screen, as the user sees it, saved
// as a 24-bit bitmap file.
#include <windows.h>

#include <cstdio>
#include <string>

// Copies the rectangle from the screen; where there is no screen (headless runs) and a
// window is given, that window paints itself into the bitmap instead.
inline bool SaveScreenRect(const RECT& r, const std::string& path, HWND paintFallback = nullptr)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    if ((GetSystemMetrics(SM_CXSCREEN) == 0 || !BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY)) &&
        paintFallback)
        PrintWindow(paintFallback, mem, 0);
    GdiFlush();
    const DWORD size = (DWORD)(((w * 3 + 3) & ~3) * h);
    BITMAPFILEHEADER fh = {0x4D42, (DWORD)(sizeof(fh) + sizeof(bi.bmiHeader) + size), 0, 0,
                           (DWORD)(sizeof(fh) + sizeof(bi.bmiHeader))};
    bool ok = false;
    if (FILE* f = fopen(path.c_str(), "wb")) {
        ok = bits && fwrite(&fh, sizeof(fh), 1, f) == 1 && fwrite(&bi.bmiHeader, sizeof(bi.bmiHeader), 1, f) == 1 &&
             fwrite(bits, size, 1, f) == 1;
        fclose(f);
    }
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}
