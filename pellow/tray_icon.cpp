#include <windows.h>
#include <shellapi.h>

#include "pellow/tray_icon.h"

namespace pellow {

namespace {

const UINT kCallbackMessage = WM_APP + 1;
const UINT_PTR kAnimationTimer = 1;
const char kClassName[] = "PellowTrayWnd";

void CopyText(char* out, size_t size, const std::string& text)
{
    lstrcpynA(out, text.c_str(), (int)size);
}

HICON LoadIconRes(int id)
{
    return (HICON)LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_ICON,
                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
}

}  // namespace

TrayIcon::~TrayIcon()
{
    Remove();
    if (wnd_) DestroyWindow(wnd_);
    for (HICON f : frames_) DestroyIcon(f);
    if (icon_) DestroyIcon(icon_);
}

void TrayIcon::Remove()
{
    if (!wnd_ || !id_) return;
    KillTimer(wnd_, kAnimationTimer);
    NOTIFYICONDATAA nid = {};
    nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
    nid.hWnd = wnd_;
    nid.uID = (UINT)id_;
    notify_(NIM_DELETE, &nid);
    id_ = 0;
}

bool TrayIcon::EnsureWindow()
{
    if (wnd_) return true;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);  // fails harmlessly when already registered
    // The procedure keeps the handle from the first message on; a window that failed to be
    // made (no display) leaves none behind.
    if (!CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, this)) wnd_ = nullptr;
    return wnd_ != nullptr;
}

bool TrayIcon::Create(const std::string& tooltip, HWND owner, int iconId, int menuId, int defaultCommand)
{
    if (!EnsureWindow()) return false;
    owner_ = owner;
    tooltip_ = tooltip;
    id_ = menuId;  // the icon's identifier is the menu's
    menuId_ = menuId;
    defaultCommand_ = defaultCommand;
    if (!icon_) icon_ = LoadIconRes(iconId);
    taskbarCreated_ = RegisterWindowMessageA("TaskbarCreated");
    return AddIcon();
}

bool TrayIcon::AddIcon()
{
    NOTIFYICONDATAA nid = {};
    nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
    nid.hWnd = wnd_;
    nid.uID = (UINT)id_;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kCallbackMessage;
    nid.hIcon = icon_;
    CopyText(nid.szTip, sizeof nid.szTip, tooltip_);
    return notify_(NIM_ADD, &nid) != FALSE;
}

void TrayIcon::SetIcon(HICON icon)
{
    NOTIFYICONDATAA nid = {};
    nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
    nid.hWnd = wnd_;
    nid.uID = (UINT)id_;
    nid.uFlags = NIF_ICON | NIF_TIP;
    nid.hIcon = icon;
    CopyText(nid.szTip, sizeof nid.szTip, tooltip_);
    notify_(NIM_MODIFY, &nid);
}

void TrayIcon::SetAnimationFrames(const int* iconIds, int count)
{
    for (HICON f : frames_) DestroyIcon(f);
    frames_.clear();
    for (int i = 0; i < count; ++i) frames_.push_back(LoadIconRes(iconIds[i]));
}

void TrayIcon::StartAnimation(UINT intervalMs)
{
    if (!wnd_ || frames_.empty()) return;
    frame_ = 0;
    animating_ = true;
    SetIcon(frames_[0]);
    SetTimer(wnd_, kAnimationTimer, intervalMs, nullptr);
}

void TrayIcon::StopAnimation()
{
    if (!wnd_) return;
    KillTimer(wnd_, kAnimationTimer);
    animating_ = false;
    SetIcon(icon_);
}

bool TrayIcon::ShowBalloon(const std::string& text, const std::string& title, DWORD kind, UINT seconds)
{
    if (!wnd_) return false;
    NOTIFYICONDATAA nid = {};
    nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
    nid.hWnd = wnd_;
    nid.uID = (UINT)id_;
    nid.uFlags = NIF_INFO;
    CopyText(nid.szInfo, sizeof nid.szInfo, text);
    CopyText(nid.szInfoTitle, sizeof nid.szInfoTitle, title);
    nid.uTimeout = seconds * 1000;
    nid.dwInfoFlags = kind;
    return notify_(NIM_MODIFY, &nid) != FALSE;
}


RECT TrayIcon::TrayRect() const
{
    RECT r = {};
    HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
    HWND notify = tray ? FindWindowExA(tray, nullptr, "TrayNotifyWnd", nullptr) : nullptr;
    if (notify && GetWindowRect(notify, &r)) return r;
    if (tray && GetWindowRect(tray, &r)) {
        r.left = r.right - 32;
        return r;
    }
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
    r.left = r.right - 32;
    r.top = r.bottom - 32;
    return r;
}

static bool WindowAnimationOn()
{
    ANIMATIONINFO info = {sizeof info, 0};
    return SystemParametersInfoA(SPI_GETANIMATION, sizeof info, &info, 0) && info.iMinAnimate;
}

void TrayIcon::HideIntoTray(HWND window)
{
    if (IsWindowVisible(window) && WindowAnimationOn()) {
        RECT from, to = TrayRect();
        GetWindowRect(window, &from);
        DrawAnimatedRects(window, IDANI_CAPTION, &from, &to);
    }
    SetParent(window, wnd_);
    ShowWindow(window, SW_HIDE);
}

void TrayIcon::RestoreFromTray(HWND window)
{
    SetParent(window, nullptr);
    if (WindowAnimationOn()) {
        RECT from = TrayRect(), to;
        GetWindowRect(window, &to);
        DrawAnimatedRects(window, IDANI_CAPTION, &from, &to);
    }
    ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    SetActiveWindow(window);
    SetForegroundWindow(window);
}

void TrayIcon::ShowMenu()
{
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(menuId_));
    if (!menu) return;
    HMENU popup = GetSubMenu(menu, 0);
    if (popup) {
        SetMenuDefaultItem(popup, (UINT)defaultCommand_, FALSE);
        POINT pt;
        GetCursorPos(&pt);
        SetForegroundWindow(wnd_);
        int command = TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, wnd_, nullptr);
        PostMessageA(wnd_, WM_NULL, 0, 0);
        if (command) PostMessageA(owner_, WM_COMMAND, (WPARAM)command, 0);
    }
    DestroyMenu(menu);
}

LRESULT CALLBACK TrayIcon::WndProc(HWND h, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_NCCREATE) {
        CREATESTRUCTA* cs = reinterpret_cast<CREATESTRUCTA*>(l);
        SetWindowLongPtrA(h, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
        reinterpret_cast<TrayIcon*>(cs->lpCreateParams)->wnd_ = h;
    }
    TrayIcon* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    if (self && self->wnd_ == h) return self->Handle(message, w, l);
    return DefWindowProcA(h, message, w, l);
}

LRESULT TrayIcon::Handle(UINT message, WPARAM w, LPARAM l)
{
    if (message == kCallbackMessage && (int)w == id_) {
        switch ((UINT)l) {
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
        case NIN_SELECT:
        case NIN_KEYSELECT:
            ShowMenu();
            break;
        case WM_LBUTTONDBLCLK:
            PostMessageA(owner_, WM_COMMAND, (WPARAM)defaultCommand_, 0);
            break;
        }
        return 0;
    }
    if (message == WM_TIMER && w == kAnimationTimer) {
        if (animating_ && !frames_.empty()) {
            frame_ = (frame_ + 1) % frames_.size();
            SetIcon(frames_[frame_]);
        }
        return 0;
    }
    if (taskbarCreated_ && message == taskbarCreated_ && id_) {
        AddIcon();
        if (animating_ && !frames_.empty()) SetIcon(frames_[frame_]);
        return 0;
    }
    return DefWindowProcA(wnd_, message, w, l);
}

}  // namespace pellow
