// Entry of the tray updater and its composition root: the single-instance hand-over,
// then the properties dialog run modally for the life of the process.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "pellow/handheld.h"
#include "pellow/paths.h"
#include "pellow/res/resource.h"
#include "pellow/updater_dialog.h"
#include "win32/module.h"
#include "win32/system_library.h"

// The window under which the running instance's hidden dialog sits (0 while the dialog
// is shown), shared by every instance of the program: a section of exactly 4 bytes.
HWND g_instanceWindow __attribute__((section(".shared"), shared)) = nullptr;

namespace {

// The running instance's dialog: a standard dialog with the application title, among
// the children of the shared window, or among the top-level windows when that is 0.
HWND FindRunningInstance(const std::string& title)
{
    HWND parent = g_instanceWindow;
    if (parent && !IsWindow(parent)) parent = nullptr;
    return FindWindowExA(parent, nullptr, "#32770", title.c_str());
}

void HandOver(HWND running)
{
    typedef BOOL(WINAPI * AllowFn)(DWORD);
    HMODULE user = GetModuleHandleA("User32.dll");
    AllowFn allow = user ? (AllowFn)(void*)GetProcAddress(user, "AllowSetForegroundWindow") : nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(running, &process);
    if (allow && process) allow(process);
    PostMessageA(running, WM_COMMAND, ID_TRAY_SHOW, 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    win32::RestrictLibrarySearch();
    char title[256];
    int n = LoadStringA(instance, IDS_APP_TITLE, title, sizeof title);
    std::string appTitle(title, n > 0 ? n : 0);

    HWND running = FindRunningInstance(appTitle);
    if (running) {
        HandOver(running);
        return 0;
    }

    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);

    pellow::AppPaths paths;
    pellow::ModulePath("Data\\config.ini", paths.settings);
    pellow::ModulePath("Setup\\Vantry.dll", paths.library);
    pellow::ModulePath("Data\\corvane.prc", paths.handheld);

    // A worker still inside an update when the program ends goes with the process; the
    // dialog it reports to must outlive it, so it is only freed when the worker is done.
    pellow::UpdaterDialog* dialog = new pellow::UpdaterDialog(paths, pellow::BoundInstallAide(), &g_instanceWindow);
    dialog->DoModal(instance, IDD_UPDATER_DIALOG, nullptr);
    g_instanceWindow = nullptr;
    if (dialog->WorkerEnded()) delete dialog;
    return 0;
}
