#pragma once
// The progress bars of the progress page. On systems before Windows XP the bars are
// windows of the class "ProgressBarClass", drawn by this object (percentage text under an
// inverting bar, or a moving block in marquee mode); there they answer the standard
// progress-bar messages. On later systems the object forwards to the system's control.
#include <windows.h>

namespace orlin {

class ProgressBar {
public:
    ProgressBar(HWND window, bool standard);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    HWND Window() const { return window_; }
    void SetRange(int maximum);
    void SetPosition(int position);
    int Maximum();
    void SetMarquee(bool on, int milliseconds);

    // The custom control's messages (the standard progress-bar messages).
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);

private:
    static LRESULT CALLBACK BarProc(HWND h, UINT message, WPARAM w, LPARAM l);
    void Paint();
    void RebuildBrush();
    int Percent() const;

    HWND window_;
    bool standard_;
    WNDPROC oldProc_ = nullptr;
    int maximum_ = 100, position_ = 0, step_ = 1;
    COLORREF background_, bar_ = RGB(0, 0, 127);
    HBRUSH backgroundBrush_ = nullptr, xorBrush_ = nullptr;
    HFONT font_ = nullptr;
    bool marquee_ = false;
    int block_ = 0;
    static const int kBlockWidth = 100;
};

}  // namespace orlin
