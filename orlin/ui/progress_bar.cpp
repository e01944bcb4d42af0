#include <windows.h>
#include <commctrl.h>

#include "orlin/ui/progress_bar.h"

#include <cstdio>

namespace orlin {

static const UINT_PTR kMarqueeTimer = 1;

ProgressBar::ProgressBar(HWND window, bool standard) : window_(window), standard_(standard)
{
    background_ = GetSysColor(COLOR_BTNFACE);
    if (standard_ || !window_) return;
    LOGFONTA lf;
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    lf.lfWeight = FW_BOLD;
    font_ = CreateFontIndirectA(&lf);
    RebuildBrush();
    SetWindowLongPtrA(window_, GWLP_USERDATA, (LONG_PTR)this);
    oldProc_ = (WNDPROC)SetWindowLongPtrA(window_, GWLP_WNDPROC, (LONG_PTR)BarProc);
}

ProgressBar::~ProgressBar()
{
    if (!standard_ && window_ && IsWindow(window_)) {
        KillTimer(window_, kMarqueeTimer);
        SetWindowLongPtrA(window_, GWLP_WNDPROC, (LONG_PTR)oldProc_);
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    }
    if (backgroundBrush_) DeleteObject(backgroundBrush_);
    if (xorBrush_) DeleteObject(xorBrush_);
    if (font_) DeleteObject(font_);
}

void ProgressBar::RebuildBrush()
{
    if (backgroundBrush_) DeleteObject(backgroundBrush_);
    if (xorBrush_) DeleteObject(xorBrush_);
    backgroundBrush_ = CreateSolidBrush(background_);
    xorBrush_ = CreateSolidBrush(background_ ^ bar_);
}

void ProgressBar::SetRange(int maximum) { SendMessageA(window_, PBM_SETRANGE32, 0, maximum); }
void ProgressBar::SetPosition(int position) { SendMessageA(window_, PBM_SETPOS, position, 0); }
int ProgressBar::Maximum() { return (int)SendMessageA(window_, PBM_GETRANGE, 0, 0); }

void ProgressBar::SetMarquee(bool on, int milliseconds)
{
    if (!standard_) {
        SendMessageA(window_, PBM_SETMARQUEE, on, milliseconds);
        return;
    }
    LONG style = GetWindowLongA(window_, GWL_STYLE);
    SetWindowLongA(window_, GWL_STYLE, on ? (style | PBS_MARQUEE) : (style & ~PBS_MARQUEE));
    SendMessageA(window_, PBM_SETMARQUEE, on, milliseconds);
}

int ProgressBar::Percent() const
{
    int unit = maximum_ / 100;
    if (unit <= 0) unit = 1;  // a range below 100 counts positions as percents
    int n = position_ / unit;
    return n < 0 ? 0 : (n > 100 ? 100 : n);
}

LRESULT CALLBACK ProgressBar::BarProc(HWND h, UINT message, WPARAM w, LPARAM l)
{
    ProgressBar* self = (ProgressBar*)GetWindowLongPtrA(h, GWLP_USERDATA);
    if (!self) return DefWindowProcA(h, message, w, l);
    return self->Handle(message, w, l);
}

LRESULT ProgressBar::Handle(UINT message, WPARAM w, LPARAM l)
{
    LRESULT old;
    switch (message) {
    case PBM_SETRANGE:
        old = maximum_;
        maximum_ = HIWORD(l) - LOWORD(l);
        InvalidateRect(window_, nullptr, FALSE);
        return old;
    case PBM_SETPOS:
        old = position_;
        position_ = (int)w;
        if (marquee_) {
            marquee_ = false;
            KillTimer(window_, kMarqueeTimer);
        }
        InvalidateRect(window_, nullptr, FALSE);
        return old;
    case PBM_DELTAPOS:
        old = position_;
        position_ += (int)w;
        InvalidateRect(window_, nullptr, FALSE);
        return old;
    case PBM_SETSTEP:
        old = step_;
        step_ = (int)w;
        return old;
    case PBM_STEPIT:
        old = position_;
        position_ += step_;
        InvalidateRect(window_, nullptr, FALSE);
        return old;
    case PBM_SETRANGE32:
        old = maximum_;
        maximum_ = (int)l;
        InvalidateRect(window_, nullptr, FALSE);
        return old;
    case PBM_GETRANGE:
        return w == 0 ? maximum_ : 0;
    case PBM_GETPOS:
        return position_;
    case PBM_SETBARCOLOR:
        old = bar_;
        bar_ = (COLORREF)l;
        RebuildBrush();
        InvalidateRect(window_, nullptr, FALSE);
        return old;
    case PBM_SETBKCOLOR:
        old = background_;
        background_ = (COLORREF)l;
        RebuildBrush();
        InvalidateRect(window_, nullptr, FALSE);
        return old;
    case PBM_SETMARQUEE:
        old = marquee_;
        marquee_ = w != 0;
        if (marquee_) {
            SetTimer(window_, kMarqueeTimer, l ? (UINT)l : 30, nullptr);
        } else {
            KillTimer(window_, kMarqueeTimer);
        }
        InvalidateRect(window_, nullptr, FALSE);
        return old;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (w == kMarqueeTimer) {
            RECT r;
            GetClientRect(window_, &r);
            if (++block_ >= r.right) block_ = 0;
            InvalidateRect(window_, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    }
    return CallWindowProcA(oldProc_, window_, message, w, l);
}

void ProgressBar::Paint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window_, &ps);
    RECT r;
    GetClientRect(window_, &r);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, r.right, r.bottom);
    HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    FillRect(mem, &r, backgroundBrush_);
    int percent = Percent();
    if (!marquee_) {
        char text[8];
        snprintf(text, sizeof(text), "%d%%", percent);
        HGDIOBJ oldFont = SelectObject(mem, font_);
        SetBkMode(mem, TRANSPARENT);
        SetTextColor(mem, RGB(0, 0, 255));
        DrawTextA(mem, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(mem, oldFont);
    }
    RECT inner = r;
    DrawEdge(mem, &inner, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    int oldRop = SetROP2(mem, R2_XORPEN);
    HGDIOBJ oldPen = SelectObject(mem, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(mem, xorBrush_);
    int width = inner.right - inner.left;
    if (!marquee_) {
        int right = inner.left + percent * width / 100;
        if (right > inner.left) Rectangle(mem, inner.left, inner.top, right + 1, inner.bottom + 1);
    } else {
        int start = inner.left + block_;
        int end = start + kBlockWidth;
        Rectangle(mem, start, inner.top, (end < inner.right ? end : inner.right) + 1, inner.bottom + 1);
        if (end > inner.right) Rectangle(mem, inner.left, inner.top, inner.left + (end - inner.right) + 1, inner.bottom + 1);
    }
    SelectObject(mem, oldBrush);
    SelectObject(mem, oldPen);
    SetROP2(mem, oldRop);
    BitBlt(dc, 0, 0, r.right, r.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(window_, &ps);
}

}  // namespace orlin
