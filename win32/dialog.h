#pragma once
// The one dialog class: a single static dialog procedure keeps the object handed in at
// WM_INITDIALOG in the window's user data and forwards the messages to virtual handlers.
// Every page and dialog derives from it and overrides what it needs.
#include <windows.h>

#include "win32/window.h"

namespace win32 {

class Dialog : public Window {
public:
    Dialog() {}
    virtual ~Dialog() {}
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog of that resource modally; the value given to End, or -1 when the
    // dialog could not be made.
    INT_PTR DoModal(HINSTANCE instance, int resourceId, HWND parent);
    // The same from a dialog template in memory (a resource of a chosen language).
    INT_PTR DoModalIndirect(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent);
    // Makes the dialog modeless; false when it could not be made.
    bool Create(HINSTANCE instance, int resourceId, HWND parent);
    // Ends a modal dialog with the result, or destroys a modeless one.
    void End(INT_PTR result);
    bool IsModal() const { return modal_; }

protected:
    // WM_INITDIALOG; return false when the handler set the focus itself.
    virtual bool OnInit() { return true; }
    // WM_COMMAND; the default sends IDOK to OnOK and IDCANCEL to OnCancel. True when handled.
    virtual bool OnCommand(int id, int code, HWND control);
    // WM_NOTIFY; set result for the messages whose answer matters. True when handled.
    virtual bool OnNotify(int id, NMHDR* header, LRESULT& result) { return false; }
    virtual bool OnTimer(UINT_PTR id) { return false; }
    virtual void OnOK() { End(IDOK); }
    virtual void OnCancel() { End(IDCANCEL); }
    // Every other message; true with result set when handled.
    virtual bool OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result) { return false; }
    // After WM_DESTROY of a modeless dialog: the handle is gone.
    virtual void OnDestroyed() {}

private:
    static INT_PTR CALLBACK DialogProc(HWND h, UINT message, WPARAM w, LPARAM l);
    INT_PTR Dispatch(UINT message, WPARAM w, LPARAM l);

    bool modal_ = false;
};

}  // namespace win32
