#pragma once
// The properties dialog (dialog 102): the program's main window for the whole process,
// hidden under the tray icon most of its life. It owns the worker thread, the update
// event and the tray icon, and carries out the worker's calls on its own thread.
#include <windows.h>

#include <functional>
#include <string>

#include "pellow/handheld.h"
#include "pellow/tray_icon.h"
#include "pellow/update_worker.h"
#include "win32/dialog.h"
#include "win32/handle.h"
#include "win32/sync.h"

namespace pellow {

struct AppPaths {
    std::string settings;  // Data\config.ini
    std::string library;   // Setup\Vantry.dll
    std::string handheld;  // Data\corvane.prc
};

class UpdaterDialog : public win32::Dialog, public UpdateView {
public:
    // sharedHandle is the one window handle shared by every running instance.
    UpdaterDialog(const AppPaths& paths, const InstallAide& aide, volatile HWND* sharedHandle);
    ~UpdaterDialog();

    // True when the worker thread has ended (or never started).
    bool WorkerEnded() const;

    // UpdateView, called by the worker; each call completes on the dialog's thread.
    void BeginRun() override;
    void EndRun() override;
    void TakeControls() override;
    void PushValues() override;
    void SetStatus(int stringId) override;
    void ShowBalloon(int textId, int titleId, BalloonKind kind) override;
    void SetProgramVersion(const std::string& text) override;
    void SetLastConnection(int64_t lastUpdateTry) override;

protected:
    bool OnInit() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result) override;
    bool OnTimer(UINT_PTR id) override;

private:
    static DWORD WINAPI WorkerThread(void* self);
    void OnUi(const std::function<void()>& f);
    std::string Text(int id) const;
    int Message(int textId, UINT flags);

    // Takes the check box and the period; false (the period kept) when the field holds
    // no integer.
    bool TakeCheckAndPeriod();
    void ApplySettings();
    void ShowProperties();
    void Hide();
    void Exit();
    void About();
    void SetProxy();
    void EnableUserList();
    void DrawHeading(const DRAWITEMSTRUCT& d);
    void DrawSidePicture(const DRAWITEMSTRUCT& d);

    AppPaths paths_;
    const InstallAide& aide_;
    volatile HWND* shared_;
    WorkerState state_;
    win32::Event event_;
    win32::Handle thread_;
    TrayIcon tray_;
    DWORD uiThread_ = 0;
    bool noUsers_ = false;
    win32::Dialog* about_ = nullptr;
    unsigned libraryMissing_ = 0;  // looks in a row that found the library gone

    std::string status_;
    std::string version_;
    std::string lastConnection_;
    HFONT statusFont_ = nullptr;
    HFONT headingFont_ = nullptr;
    HBITMAP side_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
};

}  // namespace pellow
