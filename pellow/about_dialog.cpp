#include "pellow/about_dialog.h"
#include "pellow/res/resource.h"
#include "win32/center_window.h"

#ifndef PELLOW_WEB_SITE
#define PELLOW_WEB_SITE "http://www.tesselsoftware.com/"
#endif

namespace pellow {

bool AboutDialog::OnInit()
{
    SetItemText(IDC_ABOUT_VERSION, version_);
    SetItemText(IDC_ABOUT_LINK, PELLOW_WEB_SITE);
    link_.Attach(Item(IDC_ABOUT_LINK), PELLOW_WEB_SITE);
    win32::CenterWindow(h_, GetWindow(h_, GW_OWNER));
    return true;
}

bool AboutDialog::OnCommand(int id, int code, HWND control)
{
    if (id == IDC_ABOUT_LINK && code == STN_CLICKED) {
        link_.Open();
        return true;
    }
    if (id == IDOK || id == IDCANCEL) {
        End(id);
        return true;
    }
    return false;
}

bool AboutDialog::OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result)
{
    if (message == WM_CTLCOLORSTATIC && (HWND)l == link_.Get()) {
        result = (INT_PTR)link_.OnColor((HDC)w);
        return true;
    }
    return false;
}

}  // namespace pellow
