/*
 * Forwards to the ANSI Win32 calls through a bare handle; with no destructor, copies share one
 * window and it outlives them all unless Destroy is called.
 */
#pragma once
// A window that someone else owns: thin helpers over its handle.
#include <windows.h>

#include <string>
#include <vector>

namespace win32 {

class Window {
public:
    Window(HWND h = nullptr) : h_(h) {}
    HWND Get() const { return h_; }
    operator HWND() const { return h_; }
    void Attach(HWND h) { h_ = h; }

    // A missing control gives a Window holding null, which makes ItemText return an empty string
    // and SetItemText return false.
    Window Item(int id) const { return Window(GetDlgItem(h_, id)); }
    LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return SendMessageA(h_, message, w, l); }
    bool Post(UINT message, WPARAM w = 0, LPARAM l = 0) const { return PostMessageA(h_, message, w, l) != FALSE; }
    std::string Text() const
    {
        int n = GetWindowTextLengthA(h_);
        if (n <= 0) return std::string();
        // The length excludes the terminator, so 5 characters need 6 bytes; it may also
        // overestimate, hence the string is built from the second call's count.
        std::vector<char> buf(n + 1);
        n = GetWindowTextA(h_, &buf[0], n + 1);
        return std::string(&buf[0], n > 0 ? n : 0);
    }
    bool SetText(const std::string& text) const { return SetWindowTextA(h_, text.c_str()) != FALSE; }
    std::string ItemText(int id) const { return Item(id).Text(); }
    bool SetItemText(int id, const std::string& text) const { return Item(id).SetText(text); }
    void Show(int how = SW_SHOW) const { ShowWindow(h_, how); }
    void Enable(bool on) const { EnableWindow(h_, on); }
    bool IsVisible() const { return IsWindowVisible(h_) != FALSE; }
    bool Destroy()
    {
        bool ok = h_ && DestroyWindow(h_);
        // Cleared even when DestroyWindow fails, so a retry needs a saved handle; other copies
        // keep the stale value.
        h_ = nullptr;
        return ok;
    }

protected:
    HWND h_;
};

}  // namespace win32
