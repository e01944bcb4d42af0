#include <windows.h>
#include <richedit.h>

#include "orlin/ui/log_viewer.h"

#include <vector>

#include "orlin/config/setup_context.h"
#include "orlin/res/resource.h"
#include "orlin/ui/page_frame.h"
#include "orlin/ui/ui_state.h"
#include "win32/system_library.h"

namespace orlin {

static const int kCategoryBoxes[6] = {IDC_LOG_GENERAL, IDC_LOG_FILE, IDC_LOG_REGISTRY,
                                      IDC_LOG_INI, IDC_LOG_SYSTEM, IDC_LOG_PACKAGE};

uint32_t LogViewerMask(const bool checked[6])
{
    uint32_t mask = ~0u << 6;
    for (int i = 0; i < 6; i++)
        if (checked[i]) mask |= 1u << i;
    return mask;
}

struct RtfReader {
    const std::string* text;
    size_t offset;
};

static DWORD CALLBACK ReadRtf(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done)
{
    RtfReader* r = (RtfReader*)cookie;
    size_t left = r->text->size() - r->offset;
    LONG n = (LONG)(left < (size_t)size ? left : (size_t)size);
    memcpy(buffer, r->text->data() + r->offset, n);
    r->offset += n;
    *done = n;
    return 0;
}

class LogViewer : public win32::Dialog {
public:
    explicit LogViewer(SetupContext& ctx) : ctx_(ctx) {}

protected:
    bool OnInit() override
    {
        if (!Ui().caption.empty()) SetWindowTextA(h_, Ui().caption.c_str());
        HWND level = GetDlgItem(h_, IDC_LOG_LEVEL);
        for (unsigned id : {IDS_LEVEL_MINIMAL, IDS_LEVEL_NORMAL, IDS_LEVEL_VERBOSE, IDS_LEVEL_DEBUG})
            SendMessageW(level, CB_ADDSTRING, 0, (LPARAM)Widen(ctx_.String(id)).c_str());
        SendMessageA(level, CB_SETCURSEL, 3, 0);
        for (int id : kCategoryBoxes) CheckDlgButton(h_, id, BST_CHECKED);
        SendDlgItemMessageA(h_, IDC_LOG_VIEW, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
        Render();
        RECT r;
        GetClientRect(h_, &r);
        Layout(r.right, r.bottom);
        return true;
    }
    bool OnCommand(int id, int code, HWND control) override
    {
        if (id == IDC_LOG_LEVEL && code == CBN_SELCHANGE) {
            Render();
            return true;
        }
        for (int box : kCategoryBoxes)
            if (id == box && code == BN_CLICKED) {
                Render();
                return true;
            }
        if (id == IDC_LOG_COPY) {
            Copy();
            return true;
        }
        if (id == IDC_CLOSE || id == IDCANCEL) {
            End(IDC_CLOSE);
            return true;
        }
        return false;
    }
    bool OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result) override
    {
        if (message == WM_SIZE) {
            Layout(LOWORD(l), HIWORD(l));
            return true;
        }
        if (message == WM_SHOWWINDOW && w) {
            SendDlgItemMessageA(h_, IDC_LOG_VIEW, EM_SETSEL, 0, 0);
            return false;
        }
        return false;
    }

private:
    void Layout(int width, int height)
    {
        HWND view = GetDlgItem(h_, IDC_LOG_VIEW);
        RECT r;
        GetWindowRect(view, &r);
        MapWindowPoints(nullptr, h_, (POINT*)&r, 2);
        MoveWindow(view, 0, r.top, width, height > r.top ? height - r.top : 0, TRUE);
    }
    void Render()
    {
        int verbosity = (int)SendDlgItemMessageA(h_, IDC_LOG_LEVEL, CB_GETCURSEL, 0, 0);
        if (verbosity < 0 || verbosity > 3) verbosity = 3;
        bool checked[6];
        for (int i = 0; i < 6; i++) checked[i] = IsDlgButtonChecked(h_, kCategoryBoxes[i]) == BST_CHECKED;
        rtf_ = ctx_.Log().RenderRtf(verbosity, LogViewerMask(checked));
        RtfReader reader = {&rtf_, 0};
        EDITSTREAM es = {(DWORD_PTR)&reader, 0, ReadRtf};
        SendDlgItemMessageA(h_, IDC_LOG_VIEW, EM_STREAMIN, SF_RTF, (LPARAM)&es);
    }
    void Copy()
    {
        HWND view = GetDlgItem(h_, IDC_LOG_VIEW);
        int length = GetWindowTextLengthA(view);
        std::vector<char> text(length + 1);
        GetWindowTextA(view, text.data(), length + 1);
        if (!OpenClipboard(h_)) return;
        EmptyClipboard();
        UINT rtfFormat = RegisterClipboardFormatA("Rich Text Format");
        Put(CF_TEXT, text.data(), (size_t)length + 1);
        if (rtfFormat) Put(rtfFormat, rtf_.c_str(), rtf_.size() + 1);
        CloseClipboard();
    }
    static void Put(UINT format, const void* data, size_t size)
    {
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, size);
        if (!g) return;
        void* p = GlobalLock(g);
        memcpy(p, data, size);
        GlobalUnlock(g);
        if (!SetClipboardData(format, g)) GlobalFree(g);  // the clipboard owns it otherwise
    }

    SetupContext& ctx_;
    std::string rtf_;
};

void ShowLogViewer(SetupContext& ctx)
{
    bool confirm = ctx.confirmQuit;
    ctx.confirmQuit = false;
    if (!Ui().richEdit) Ui().richEdit = win32::LoadSystemLibrary("RICHED32.DLL");
    LogViewer viewer(ctx);
    RunDialog(ctx, IDD_LOG_VIEWER, viewer, GetActiveWindow());
    ctx.confirmQuit = confirm;
}

}  // namespace orlin
