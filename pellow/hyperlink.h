#pragma once
// A static control turned into a link: blue underlined text, a hand cursor, and a click
// opens the address with the shell. The parent dialog forwards its colour request and
// the control's click (STN_CLICKED) here.
#include <windows.h>

#include <string>

namespace pellow {

class Hyperlink {
public:
    Hyperlink() {}
    ~Hyperlink();
    Hyperlink(const Hyperlink&) = delete;
    Hyperlink& operator=(const Hyperlink&) = delete;

    void Attach(HWND control, const std::string& address);
    // WM_CTLCOLORSTATIC for the control: sets the colour and returns the brush.
    HBRUSH OnColor(HDC dc);
    void Open() const;
    HWND Get() const { return control_; }

private:
    static LRESULT CALLBACK SubclassProc(HWND h, UINT message, WPARAM w, LPARAM l);

    HWND control_ = nullptr;
    WNDPROC previous_ = nullptr;
    HFONT font_ = nullptr;
    std::string address_;
};

}  // namespace pellow
