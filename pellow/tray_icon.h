#pragma once
// The notification-area icon: one invisible pop-up window receives the icon's
// notifications, opens the menu, steps the animation and is the parent under which a
// window hides in the tray. Commands from the menu go to the owner as WM_COMMAND.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace pellow {

class TrayIcon {
public:
    // The shell's notification call; tests stand in for it.
    typedef BOOL(WINAPI* NotifyCall)(DWORD message, NOTIFYICONDATAA* data);

    explicit TrayIcon(NotifyCall notify = Shell_NotifyIconA) : notify_(notify) {}
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Adds the icon with the tooltip; menuId names both the icon resource and the menu,
    // whose first pop-up opens with defaultCommand in bold.
    bool Create(const std::string& tooltip, HWND owner, int iconId, int menuId, int defaultCommand);
    // Makes the invisible window alone (Create makes it too when needed).
    bool EnsureWindow();
    // Takes the icon out of the notification area.
    void Remove();
    void SetAnimationFrames(const int* iconIds, int count);
    void StartAnimation(UINT intervalMs);
    // Restores the idle icon and the tooltip.
    void StopAnimation();
    // kind 1 information, 2 warning, 3 error; false when the shell could not show it.
    bool ShowBalloon(const std::string& text, const std::string& title, DWORD kind, UINT seconds);
    // Re-parents window under the invisible window and hides it, after animating a
    // rectangle into the notification area when window animation is on.
    void HideIntoTray(HWND window);
    // Back onto the desktop, shown, redrawn, active and in front.
    void RestoreFromTray(HWND window);
    HWND Window() const { return wnd_; }

private:
    static LRESULT CALLBACK WndProc(HWND h, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);
    bool AddIcon();
    void ShowMenu();
    void SetIcon(HICON icon);
    RECT TrayRect() const;

    NotifyCall notify_;
    HWND wnd_ = nullptr;
    HWND owner_ = nullptr;
    HICON icon_ = nullptr;
    int id_ = 0;
    int menuId_ = 0;
    int defaultCommand_ = 0;
    std::string tooltip_;
    std::vector<HICON> frames_;
    size_t frame_ = 0;
    bool animating_ = false;
    UINT taskbarCreated_ = 0;
};

}  // namespace pellow
