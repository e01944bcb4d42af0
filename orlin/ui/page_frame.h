#pragma once
// The frame that every page and dialog of the installer shares: window icon and title,
// the button texts, the heading drawn by the program, the side picture with its small
// diagnostic menu, the cancel confirmation and the log viewer command.
#include <windows.h>

#include <string>

#include "orlin/config/setup_context.h"
#include "win32/dialog.h"

namespace orlin {

// Page answers.
const INT_PTR kAnswerBack = 5051;
const INT_PTR kAnswerNext = 5052;
const INT_PTR kAnswerFinish = 5053;
const INT_PTR kAnswerCancel = 2;
const INT_PTR kAnswerProxy = 5098;
const INT_PTR kAnswerCheckUpdates = 5099;
const INT_PTR kAnswerOpenFolder = 5127;

class Page : public win32::Dialog {
public:
    explicit Page(SetupContext& ctx) : ctx_(ctx) {}
    ~Page() override;

protected:
    bool OnInit() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result) override;
    void OnOK() override {}
    void OnCancel() override { Cancel(IDCANCEL); }
    // The page's own check before Back or Next ends it; false keeps it open.
    virtual bool Validate(int id) { return true; }
    // Cancel or Close: asks the cancel confirmation and ends with answer 2.
    virtual void Cancel(int id);

    void SetText(int id, const std::string& text) { SetDlgItemTextA(h_, id, text.c_str()); }
    std::string Text(int id, int limit = 32768) const;
    void Show(int id, bool show) { ShowWindow(GetDlgItem(h_, id), show ? SW_SHOW : SW_HIDE); }
    void Enable(int id, bool enable) { EnableWindow(GetDlgItem(h_, id), enable ? TRUE : FALSE); }
    bool Checked(int id) const { return IsDlgButtonChecked(h_, id) == BST_CHECKED; }
    void Check(int id, bool on) { CheckDlgButton(h_, id, on ? BST_CHECKED : BST_UNCHECKED); }

    SetupContext& ctx_;

private:
    void DrawSidePicture(const DRAWITEMSTRUCT* item);
    void SetUpSidePicture();
    void ShowDiagnosticMenu(int x, int y);

    HBITMAP side_ = nullptr;
    HPALETTE palette_ = nullptr;
};

// Loads the dialog resource in the setup language and runs the page modally, owned by
// the active window; 5052 when the language has no such resource. Only in the Gui mode:
// otherwise the answer given as the default.
INT_PTR ShowPage(SetupContext& ctx, int resourceId, Page& page, INT_PTR quietAnswer = kAnswerNext);
// The same for the dialogs that are shown in every mode.
INT_PTR RunDialog(SetupContext& ctx, int resourceId, win32::Dialog& dialog, HWND owner);

// Makes the static control a heading: bold Tahoma (or Times New Roman) of 20 pixels, drawn
// twice for a raised look, hidden while its text, font or state changes.
void MakeHeading(HWND control, uint16_t language);

// The text resource (RCDATA) in the setup language, decoded with its code page.
std::wstring LoadTextResource(uint16_t language, int id);
// UTF-16 of an ANSI text (the system code page).
std::wstring Widen(const std::string& text);

}  // namespace orlin
