#include <windows.h>
#include <shellapi.h>

#include "pellow/hyperlink.h"

namespace pellow {

namespace {
const char kSelfProperty[] = "PellowHyperlink";
}

Hyperlink::~Hyperlink()
{
    if (control_ && IsWindow(control_)) {
        SetWindowLongPtrA(control_, GWLP_WNDPROC, (LONG_PTR)previous_);
        RemovePropA(control_, kSelfProperty);
    }
    if (font_) DeleteObject(font_);
}

void Hyperlink::Attach(HWND control, const std::string& address)
{
    control_ = control;
    address_ = address;
    if (!control_) return;
    LOGFONTA lf = {};
    HFONT base = (HFONT)SendMessageA(control_, WM_GETFONT, 0, 0);
    if (base && GetObjectA(base, sizeof lf, &lf)) {
        lf.lfUnderline = TRUE;
        font_ = CreateFontIndirectA(&lf);
        if (font_) SendMessageA(control_, WM_SETFONT, (WPARAM)font_, FALSE);
    }
    SetPropA(control_, kSelfProperty, this);
    previous_ = (WNDPROC)SetWindowLongPtrA(control_, GWLP_WNDPROC, (LONG_PTR)SubclassProc);
}

HBRUSH Hyperlink::OnColor(HDC dc)
{
    SetTextColor(dc, RGB(0, 0, 238));
    SetBkMode(dc, TRANSPARENT);
    return GetSysColorBrush(COLOR_BTNFACE);
}

void Hyperlink::Open() const
{
    ShellExecuteA(GetParent(control_), "open", address_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT CALLBACK Hyperlink::SubclassProc(HWND h, UINT message, WPARAM w, LPARAM l)
{
    Hyperlink* self = reinterpret_cast<Hyperlink*>(GetPropA(h, kSelfProperty));
    if (!self) return DefWindowProcA(h, message, w, l);
    if (message == WM_SETCURSOR) {
        SetCursor(LoadCursorA(nullptr, IDC_HAND));
        return TRUE;
    }
    return CallWindowProcA(self->previous_, h, message, w, l);
}

}  // namespace pellow
