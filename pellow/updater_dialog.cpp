#include <windows.h>

#include <cstdio>
#include <vector>

#include "pellow/about_dialog.h"
#include "pellow/program_log.h"
#include "pellow/res/resource.h"
#include "pellow/settings.h"
#include "pellow/setup_library.h"
#include "pellow/updater_dialog.h"
#include "vpu/tray_quit.h"
#include "win32/center_window.h"

namespace pellow {

namespace {

const UINT kRunOnUi = WM_APP + 20;
const UINT_PTR kQuitTimer = 0x5154;
const UINT kBalloonSeconds = 12;
const COLORREF kStatusColor = RGB(220, 20, 20);

void TrimWorkingSet() { SetProcessWorkingSetSize(GetCurrentProcess(), (SIZE_T)-1, (SIZE_T)-1); }

// An integer as the period field takes it: blanks, an optional sign and digits, blanks.
bool ParseInteger(const std::string& text, long& value)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    const char* end = p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p) return false;
    std::string digits(start, end);
    int64_t v = ParseDecimal(digits.c_str(), INT32_MIN, INT32_MAX);
    if (v != ParseDecimal(digits.c_str(), INT64_MIN, INT64_MAX)) return false;
    value = (long)v;
    return true;
}

int CALLBACK FindFace(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

}  // namespace

UpdaterDialog::UpdaterDialog(const AppPaths& paths, const InstallAide& aide, volatile HWND* sharedHandle)
    : paths_(paths), aide_(aide), shared_(sharedHandle)
{
}

UpdaterDialog::~UpdaterDialog()
{
    if (statusFont_) DeleteObject(statusFont_);
    if (headingFont_) DeleteObject(headingFont_);
    if (side_) DeleteObject(side_);
}

bool UpdaterDialog::WorkerEnded() const
{
    return !thread_.IsOpen() || WaitForSingleObject(thread_.Get(), 0) == WAIT_OBJECT_0;
}

std::string UpdaterDialog::Text(int id) const
{
    char buf[1024];
    int n = LoadStringA(GetModuleHandleA(nullptr), (UINT)id, buf, sizeof buf);
    return std::string(buf, n > 0 ? n : 0);
}

int UpdaterDialog::Message(int textId, UINT flags)
{
    return MessageBoxA(h_, Text(textId).c_str(), Text(IDS_APP_TITLE).c_str(), flags);
}

void UpdaterDialog::OnUi(const std::function<void()>& f)
{
    if (GetCurrentThreadId() == uiThread_)
        f();
    else if (h_)
        SendMessageA(h_, kRunOnUi, 0, (LPARAM)&f);
}

DWORD WINAPI UpdaterDialog::WorkerThread(void* p)
{
    UpdaterDialog* self = static_cast<UpdaterDialog*>(p);
    WorkerContext w = {self->state_, self->event_, *self, self->aide_,
                       self->paths_.settings, self->paths_.library, self->paths_.handheld, nullptr, {}, {}};
    return UpdateWorker(w);
}

bool UpdaterDialog::OnInit()
{
    uiThread_ = GetCurrentThreadId();
    HINSTANCE instance = GetModuleHandleA(nullptr);

    std::string about = Text(IDS_ABOUTBOX);
    HMENU sys = GetSystemMenu(h_, FALSE);
    if (sys && !about.empty()) {
        AppendMenuA(sys, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(sys, MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
    icon_ = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
    smallIcon_ = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
    Send(WM_SETICON, ICON_BIG, (LPARAM)icon_);
    Send(WM_SETICON, ICON_SMALL, (LPARAM)smallIcon_);

    if (!event_.Create(false, false)) Message(IDS_NO_NOTIFICATION, MB_OK | MB_ICONERROR);

    SetText(Text(IDS_APP_TITLE));

    UpdaterSettings s = ReadSettings(paths_.settings);
    state_.copies = s;
    version_ = ProgramVersionText(paths_.library);
    if (s.lastUpdateTry > 0) lastConnection_ = FormatLastUpdateTry(s.lastUpdateTry);

    LOGFONTA lf = {};
    HFONT dialogFont = (HFONT)Send(WM_GETFONT);
    if (dialogFont && GetObjectA(dialogFont, sizeof lf, &lf)) {
        lf.lfWeight = FW_BOLD;
        lf.lfHeight = 18;
        statusFont_ = CreateFontIndirectA(&lf);
        if (statusFont_) Item(IDC_STATUS).Send(WM_SETFONT, (WPARAM)statusFont_, TRUE);
    }

    // Hidden under the invisible window from the start: no taskbar button, and the modal
    // loop's first show keeps it out of sight.
    if (tray_.EnsureWindow()) SetParent(h_, tray_.Window());
    Show(SW_HIDE);

    DWORD threadId = 0;
    thread_.Attach(CreateThread(nullptr, 0, WorkerThread, this, 0, &threadId));
    if (!thread_.IsOpen()) {
        char buf[512];
        snprintf(buf, sizeof buf, Text(IDS_NO_WORKER).c_str(), (long)GetLastError());
        MessageBoxA(h_, buf, Text(IDS_APP_TITLE).c_str(), MB_OK | MB_ICONERROR);
    }

    int count = 0;
    std::vector<std::string> users = ReadUserNames(aide_, count);
    win32::Window list = Item(IDC_USER_LIST);
    for (const std::string& name : users) list.Send(CB_ADDSTRING, 0, (LPARAM)name.c_str());
    list.Send(CB_SETCURSEL, (WPARAM)s.userToSync, 0);
    noUsers_ = count < 1;

    CheckRadioButton(h_, IDC_ALL_USERS, IDC_ONE_USER, s.syncAllUsers ? IDC_ALL_USERS : IDC_ONE_USER);
    EnableUserList();
    PushValues();

    if (!tray_.Create(Text(IDS_TRAY_TIP), h_, IDR_MAINFRAME, IDR_TRAY_MENU, ID_TRAY_SHOW)) {
        // Without an icon nobody could reach the program: say so and end it.
        Message(IDS_NO_TRAY_ICON, MB_OK | MB_ICONERROR);
        Exit();
        return true;
    }
    int frames[IDI_ANIMATION_COUNT];
    for (int i = 0; i < IDI_ANIMATION_COUNT; ++i) frames[i] = IDI_ANIMATION_FIRST + i;
    tray_.SetAnimationFrames(frames, IDI_ANIMATION_COUNT);
    tray_.HideIntoTray(h_);
    *shared_ = tray_.Window();
    SetTimer(h_, kQuitTimer, vpu::kTrayQuitPollMs, nullptr);
    if (noUsers_) ShowBalloon(IDS_NO_HANDHELD_USERS, IDS_TRAY_TIP, kBalloonWarning);
    TrimWorkingSet();
    return true;
}

bool UpdaterDialog::OnCommand(int id, int code, HWND control)
{
    switch (id) {
    case IDC_UPDATE_NOW: {
        int message = RequestUpdate(state_, event_);
        if (message == IDS_RESTART_NEEDED)
            Message(message, MB_OK | MB_ICONERROR);
        else if (message)
            Message(message, MB_OK);
        return true;
    }
    case IDC_CANCEL:
        Hide();
        return true;
    case IDC_APPLY:
        ApplySettings();
        return true;
    case IDC_OK:
        ApplySettings();
        Hide();
        return true;
    case IDC_SET_PROXY:
        SetProxy();
        return true;
    case IDC_ALL_USERS:
    case IDC_ONE_USER:
        EnableUserList();
        return true;
    case ID_TRAY_EXIT:
        Exit();
        return true;
    case ID_TRAY_SHOW:
        ShowProperties();
        return true;
    case ID_TRAY_ABOUT:
        About();
        return true;
    }
    return false;
}

// The uninstall's request to exit, or a product that is gone: the tray ends quietly, so that
// nothing of it holds or writes the product's files any more.
bool UpdaterDialog::OnTimer(UINT_PTR id)
{
    if (id != kQuitTimer)
        return false;
    bool quit = false;
    if (HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, vpu::kTrayQuitEvent)) {
        quit = WaitForSingleObject(e, 0) == WAIT_OBJECT_0;
        CloseHandle(e);
        if (quit) LogLine("The product is being uninstalled; the tray updater exits");
    }
    if (!quit) {
        libraryMissing_ = GetFileAttributesA(paths_.library.c_str()) == INVALID_FILE_ATTRIBUTES ? libraryMissing_ + 1 : 0;
        quit = libraryMissing_ >= vpu::kLibraryGoneLooks;
        if (quit) LogLine("'%s' is gone (the product was removed); the tray updater exits", paths_.library.c_str());
    }
    if (quit) {
        KillTimer(h_, kQuitTimer);
        Exit();
    }
    return true;
}

bool UpdaterDialog::OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result)
{
    switch (message) {
    case kRunOnUi:
        (*reinterpret_cast<const std::function<void()>*>(l))();
        result = TRUE;
        return true;
    case WM_SYSCOMMAND:
        if ((w & 0xFFF0) == IDM_ABOUTBOX) {
            About();
            result = TRUE;
            return true;
        }
        return false;
    case WM_CTLCOLORSTATIC:
        if ((HWND)l == Item(IDC_STATUS).Get()) {
            HDC dc = (HDC)w;
            SetTextColor(dc, kStatusColor);
            SetBkMode(dc, TRANSPARENT);
            result = (INT_PTR)GetSysColorBrush(COLOR_BTNFACE);
            return true;
        }
        return false;
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT& d = *reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        if (d.CtlID == IDC_HEADING)
            DrawHeading(d);
        else if (d.CtlID == IDC_SIDE_PICTURE)
            DrawSidePicture(d);
        else
            return false;
        result = TRUE;
        return true;
    }
    case WM_PAINT:
        if (IsIconic(h_)) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h_, &ps);
            RECT r;
            GetClientRect(h_, &r);
            DrawIcon(dc, (r.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
                     (r.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, icon_);
            EndPaint(h_, &ps);
            result = TRUE;
            return true;
        }
        return false;
    case WM_QUERYDRAGICON:
        result = (INT_PTR)icon_;
        return true;
    }
    return false;
}

void UpdaterDialog::DrawHeading(const DRAWITEMSTRUCT& d)
{
    if (!headingFont_) {
        LOGFONTA lf = {};
        HFONT dialogFont = (HFONT)Send(WM_GETFONT);
        if (dialogFont) GetObjectA(dialogFont, sizeof lf, &lf);
        lf.lfHeight = -20;
        lf.lfWidth = 0;
        lf.lfWeight = FW_BOLD;
        char codePage[8] = {};
        CHARSETINFO cs = {};
        if (GetLocaleInfoA(MAKELCID(1033, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, codePage, sizeof codePage) &&
            TranslateCharsetInfo((DWORD*)(UINT_PTR)atoi(codePage), &cs, TCI_SRCCODEPAGE))
            lf.lfCharSet = (BYTE)cs.ciCharset;
        bool tahoma = false;
        EnumFontFamiliesA(d.hDC, "Tahoma", (FONTENUMPROCA)FindFace, (LPARAM)&tahoma);
        lstrcpynA(lf.lfFaceName, tahoma ? "Tahoma" : "Times New Roman", LF_FACESIZE);
        headingFont_ = CreateFontIndirectA(&lf);
    }
    std::string text = win32::Window(d.hwndItem).Text();
    LONG style = GetWindowLongA(d.hwndItem, GWL_STYLE);
    UINT format = DT_SINGLELINE | DT_VCENTER | ((style & SS_CENTER) ? DT_CENTER : DT_LEFT);
    HGDIOBJ old = SelectObject(d.hDC, headingFont_);
    SetBkMode(d.hDC, TRANSPARENT);
    RECT r = d.rcItem;
    OffsetRect(&r, 1, 1);
    SetTextColor(d.hDC, RGB(255, 255, 255));
    DrawTextA(d.hDC, text.c_str(), -1, &r, format);
    r = d.rcItem;
    SetTextColor(d.hDC, IsWindowEnabled(d.hwndItem) ? RGB(0, 0, 0) : RGB(128, 128, 128));
    DrawTextA(d.hDC, text.c_str(), -1, &r, format);
    SelectObject(d.hDC, old);
}

void UpdaterDialog::DrawSidePicture(const DRAWITEMSTRUCT& d)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RECT client;
    GetClientRect(d.hwndItem, &client);
    if (!side_) {
        side_ = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_SIDE_PICTURE));
        BITMAP bm = {};
        if (side_ && GetObjectA(side_, sizeof bm, &bm) && bm.bmWidth < client.right) {
            HBITMAP wide = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_SIDE_PICTURE_WIDE));
            if (wide) {
                DeleteObject(side_);
                side_ = wide;
            }
        }
    }
    if (!side_) return;
    BITMAP bm = {};
    GetObjectA(side_, sizeof bm, &bm);
    HDC mem = CreateCompatibleDC(d.hDC);
    HGDIOBJ old = SelectObject(mem, side_);
    BitBlt(d.hDC, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

void UpdaterDialog::EnableUserList()
{
    Item(IDC_USER_LIST).Enable(IsDlgButtonChecked(h_, IDC_ONE_USER) == BST_CHECKED);
}

bool UpdaterDialog::TakeCheckAndPeriod()
{
    state_.copies.automaticUpdate = IsDlgButtonChecked(h_, IDC_AUTOMATIC_UPDATE) == BST_CHECKED;
    long period;
    if (!ParseInteger(ItemText(IDC_UPDATE_PERIOD), period)) return false;
    state_.copies.updatePeriod = period;
    return true;
}

void UpdaterDialog::ApplySettings()
{
    if (!TakeCheckAndPeriod()) {
        Message(IDS_ENTER_INTEGER, MB_OK | MB_ICONEXCLAMATION);
        SetDlgItemInt(h_, IDC_UPDATE_PERIOD, (UINT)state_.copies.updatePeriod, TRUE);
    }
    UpdaterSettings& c = state_.copies;
    if (c.automaticUpdate && c.updatePeriod < 60) {
        c.updatePeriod = 60;
        SetDlgItemInt(h_, IDC_UPDATE_PERIOD, 60, TRUE);
        SetFocus(Item(IDC_AUTOMATIC_UPDATE));
        Message(IDS_MINIMUM_PERIOD, MB_OK);
    }
    c.syncAllUsers = IsDlgButtonChecked(h_, IDC_ALL_USERS) == BST_CHECKED;
    c.userToSync = (long)Item(IDC_USER_LIST).Send(CB_GETCURSEL);
    UpdaterSettings s = ReadSettings(paths_.settings);
    s.automaticUpdate = c.automaticUpdate;
    s.updatePeriod = c.updatePeriod;
    s.syncAllUsers = c.syncAllUsers;
    s.userToSync = c.userToSync;
    if (!WriteSettings(paths_.settings, s)) {
        LogLine("ERROR:ApplySettings, cannot write '%s': %lu", paths_.settings.c_str(), (unsigned long)GetLastError());
        Message(IDS_SETTINGS_NOT_SAVED, MB_OK | MB_ICONERROR);
    }
}

void UpdaterDialog::ShowProperties()
{
    UpdaterSettings s = ReadSettings(paths_.settings);
    TakeCheckAndPeriod();
    state_.copies.automaticUpdate = s.automaticUpdate;
    state_.copies.updatePeriod = s.updatePeriod;
    state_.copies.syncAllUsers = s.syncAllUsers;
    state_.copies.userToSync = s.userToSync;
    if (s.lastUpdateTry > 0) lastConnection_ = FormatLastUpdateTry(s.lastUpdateTry);
    PushValues();
    // Out of the tray, the dialog has no owner: it opens in the middle of the screen.
    SetParent(h_, nullptr);
    win32::CenterWindow(h_, nullptr);
    tray_.RestoreFromTray(h_);
    *shared_ = nullptr;
}

void UpdaterDialog::Hide()
{
    SetFocus(Item(IDC_AUTOMATIC_UPDATE));
    TrimWorkingSet();
    tray_.HideIntoTray(h_);
    *shared_ = tray_.Window();
}

void UpdaterDialog::Exit()
{
    StopWorker(state_, event_, thread_.IsOpen() ? thread_.Get() : nullptr);
    tray_.Remove();
    // An open About box would hold the program until it is closed.
    if (about_) about_->End(IDCANCEL);
    End(IDCANCEL);
}

void UpdaterDialog::About()
{
    AboutDialog about(ProgramVersionText(paths_.library));
    about_ = &about;
    about.DoModal(GetModuleHandleA(nullptr), IDD_ABOUTBOX, h_);
    about_ = nullptr;
}

void UpdaterDialog::SetProxy()
{
    if (int message = ShowProxyDialog(paths_.library))
        Message(message, MB_OK);
}

void UpdaterDialog::BeginRun()
{
    OnUi([this] {
        tray_.StartAnimation(500);
        Item(IDC_UPDATE_NOW).Enable(false);
    });
}

void UpdaterDialog::EndRun()
{
    OnUi([this] {
        Item(IDC_UPDATE_NOW).Enable(true);
        tray_.StopAnimation();
    });
}

void UpdaterDialog::TakeControls()
{
    OnUi([this] { TakeCheckAndPeriod(); });
}

void UpdaterDialog::PushValues()
{
    OnUi([this] {
        SetItemText(IDC_STATUS, status_);
        SetItemText(IDC_PROGRAM_VERSION, version_);
        SetItemText(IDC_LAST_CONNECTION, lastConnection_);
        CheckDlgButton(h_, IDC_AUTOMATIC_UPDATE, state_.copies.automaticUpdate ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemInt(h_, IDC_UPDATE_PERIOD, (UINT)state_.copies.updatePeriod, TRUE);
    });
}

void UpdaterDialog::SetStatus(int stringId)
{
    OnUi([this, stringId] { status_ = stringId ? Text(stringId) : std::string(); });
}

void UpdaterDialog::ShowBalloon(int textId, int titleId, BalloonKind kind)
{
    OnUi([this, textId, titleId, kind] { tray_.ShowBalloon(Text(textId), Text(titleId), kind, kBalloonSeconds); });
}

void UpdaterDialog::SetProgramVersion(const std::string& text)
{
    OnUi([this, text] { version_ = text; });
}

void UpdaterDialog::SetLastConnection(int64_t lastUpdateTry)
{
    OnUi([this, lastUpdateTry] {
        if (lastUpdateTry > 0) lastConnection_ = FormatLastUpdateTry(lastUpdateTry);
    });
}

}  // namespace pellow
