#include <windows.h>

#include "orlin/ui/messages.h"

#include "orlin/config/message_macros.h"
#include "orlin/res/resource.h"
#include "orlin/ui/log_viewer.h"
#include "orlin/ui/message_box.h"
#include "orlin/ui/page_frame.h"
#include "orlin/ui/ui_state.h"

namespace orlin {

static std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// The error dialog: a bold message, the detail under it, OK and "View log".
class ErrorDialog : public win32::Dialog {
public:
    ErrorDialog(SetupContext& ctx, const std::string& caption, const std::string& text, const std::string& detail)
        : ctx_(ctx), caption_(caption), text_(text), detail_(detail) {}
    ~ErrorDialog() override { if (bold_) DeleteObject(bold_); }

protected:
    bool OnInit() override
    {
        SetWindowTextW(h_, Widen(caption_).c_str());
        HWND message = GetDlgItem(h_, IDC_ERROR_MESSAGE);
        HWND detail = GetDlgItem(h_, IDC_ERROR_DETAIL);
        LOGFONTA lf;
        GetObjectA((HFONT)SendMessageA(message, WM_GETFONT, 0, 0), sizeof(lf), &lf);
        lf.lfWeight = FW_BOLD;
        bold_ = CreateFontIndirectA(&lf);
        SendMessageA(message, WM_SETFONT, (WPARAM)bold_, FALSE);
        std::wstring text = Widen(text_), more = Widen(detail_);
        SetWindowTextW(message, text.c_str());
        SetWindowTextW(detail, more.c_str());

        RECT units = {5, 10, 0, 0};
        MapDialogRect(h_, &units);
        RECT m = Place(message);
        int height = Measure(message, text, bold_, m.right - m.left);
        HFONT normal = (HFONT)SendMessageA(detail, WM_GETFONT, 0, 0);
        RECT d = Place(detail);
        int detailHeight = more.empty() ? 0 : Measure(detail, more, normal, d.right - d.left) + 4;
        int buttonHeight = 0;
        for (int id : {IDOK, IDC_VIEW_LOG}) {
            RECT r = Place(GetDlgItem(h_, id));
            buttonHeight = r.bottom - r.top;
        }
        RECT window, client;
        GetWindowRect(h_, &window);
        GetClientRect(h_, &client);
        int frame = (window.bottom - window.top) - client.bottom;
        int width = window.right - window.left;

        // The dialog grows with its texts only up to the work area: a longer detail
        // scrolls, and a message that alone is taller is cut to what fits.
        RECT screen;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &screen, 0);
        int fixed = m.top + units.left + units.top + buttonHeight + units.top + frame;
        int room = (screen.bottom - screen.top) - fixed;
        if (height + detailHeight > room) {
            int line = Measure(detail, L"X", normal, d.right - d.left);
            int keep = more.empty() ? 0 : (room - height > 3 * line ? room - height : 3 * line);
            if (keep > detailHeight) keep = detailHeight;
            if (keep < detailHeight) {
                LONG style = GetWindowLongA(detail, GWL_STYLE);
                SetWindowLongA(detail, GWL_STYLE, style | WS_VSCROLL);
                SetWindowPos(detail, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
                detailHeight = keep;
            }
            if (height + detailHeight > room) height = room - detailHeight > line ? room - detailHeight : line;
        }
        MoveWindow(message, m.left, m.top, m.right - m.left + 5, height, FALSE);
        int y = m.top + height + units.left;
        MoveWindow(detail, d.left, y, d.right - d.left, detailHeight, FALSE);
        y += detailHeight + units.top;
        for (int id : {IDOK, IDC_VIEW_LOG}) {
            HWND b = GetDlgItem(h_, id);
            RECT r = Place(b);
            MoveWindow(b, r.left, y, r.right - r.left, buttonHeight, FALSE);
        }
        int totalHeight = y + buttonHeight + units.top + frame;
        HWND owner = GetParent(h_);
        RECT around;
        if (!owner || !GetWindowRect(owner, &around)) around = screen;
        int left = around.left + ((around.right - around.left) - width) / 2;
        int top = around.top + ((around.bottom - around.top) - totalHeight) / 2;
        // Centred on the owner, but never off the work area.
        if (top + totalHeight > screen.bottom) top = screen.bottom - totalHeight;
        if (top < screen.top) top = screen.top;
        if (left + width > screen.right) left = screen.right - width;
        if (left < screen.left) left = screen.left;
        MoveWindow(h_, left, top, width, totalHeight, TRUE);
        EnableWindow(GetDlgItem(h_, IDC_VIEW_LOG), !ctx_.Log().Empty());
        SetForegroundWindow(h_);
        return true;
    }
    bool OnCommand(int id, int code, HWND control) override
    {
        if (id == IDC_VIEW_LOG) {
            ShowLogViewer(ctx_);
            return true;
        }
        if (id == IDOK || id == IDCANCEL) {
            End(IDOK);
            return true;
        }
        return false;
    }

private:
    RECT Place(HWND control)
    {
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, h_, (POINT*)&r, 2);
        return r;
    }
    static int Measure(HWND control, const std::wstring& text, HFONT font, int width)
    {
        HDC dc = GetDC(control);
        HGDIOBJ old = SelectObject(dc, font);
        RECT r = {0, 0, width, 0};
        DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        return r.bottom;
    }

    SetupContext& ctx_;
    std::string caption_, text_, detail_;
    HFONT bold_ = nullptr;
};

int ShowMessage(SetupContext& ctx, const std::string& text, const std::string& caption, unsigned type, int kind,
                const std::string* detail)
{
    if (!IsMessageKindShown(ctx.uiMode, kind)) return 0;
    HWND owner = MessageOwner();
    if ((type & MB_ICONMASK) == MB_ICONERROR) {
        std::string message = ExpandMessageMacros(ctx, WithCrLf(text));
        std::string more = detail ? ExpandMessageMacros(ctx, WithCrLf(*detail)) : std::string();
        bool confirm = ctx.confirmQuit;
        ctx.confirmQuit = false;
        ErrorDialog dialog(ctx, caption, message, more);
        RunDialog(ctx, IDD_ERROR, dialog, owner);
        ctx.confirmQuit = confirm;
        return IDOK;
    }
    return MessageBoxW(owner, Widen(text).c_str(), Widen(caption).c_str(), type);
}

int ShowMessageById(SetupContext& ctx, unsigned text, unsigned caption, unsigned type, int kind, unsigned detail)
{
    std::string more = detail ? ctx.String(detail) : std::string();
    return ShowMessage(ctx, ctx.String(text), ctx.String(caption), type, kind, detail ? &more : nullptr);
}

}  // namespace orlin
