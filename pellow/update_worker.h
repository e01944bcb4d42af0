#pragma once
// The update worker: on a schedule or when asked, one run through the setup library,
// the record of the last server contact, the hand-over to the handheld and the report
// to the user. It runs on its own thread and reaches the user interface only through
// UpdateView, whose calls complete on the user-interface thread.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "pellow/handheld.h"
#include "installed/published_run.h"
#include "pellow/settings.h"
#include "vpu/installer_start.h"
#include "win32/sync.h"

namespace pellow {

// Shared by the two threads as plain integers; each field has one writer at a time.
struct WorkerState {
    volatile LONG running = 1;
    // Set by the user interface only while it is 0, cleared only by the worker.
    volatile LONG updateRequested = 0;
    volatile LONG newFiles = 0;
    volatile LONG restartNeeded = 0;
    volatile LONG lastRunFailed = 0;
    volatile LONG trustExpired = 0;  // the last run found the root of trust expired
    // The balloon about a scheduled run skipped for want of administrator rights has been
    // shown since the last run that did start.
    volatile LONG adminBalloonShown = 0;
    // The dialog's copies of the four user settings (lastUpdateTry unused).
    UpdaterSettings copies;
};

enum BalloonKind { kBalloonInfo = 1, kBalloonWarning = 2, kBalloonError = 3 };

class UpdateView {
public:
    virtual ~UpdateView() {}
    // Starts the tray animation and disables "&Update now...".
    virtual void BeginRun() = 0;
    // Enables the button again and stops the animation.
    virtual void EndRun() = 0;
    // Takes the check box and the period field into the settings copies.
    virtual void TakeControls() = 0;
    // Pushes the dialog's values (status, fields, check box, period) into the controls.
    virtual void PushValues() = 0;
    // The status line's text: a string ID, or 0 to clear it.
    virtual void SetStatus(int stringId) = 0;
    virtual void ShowBalloon(int textId, int titleId, BalloonKind kind) = 0;
    virtual void SetProgramVersion(const std::string& text) = 0;
    // Formats a positive "LastUpdateTry" into the last connection field.
    virtual void SetLastConnection(int64_t lastUpdateTry) = 0;
};

struct WorkerContext {
    WorkerState& state;
    win32::Event& event;  // may be closed: the worker then paces itself by sleeping
    UpdateView& view;
    const InstallAide& aide;
    std::string iniPath;       // Data\config.ini
    std::string libraryPath;   // Setup\Vantry.dll
    std::string handheldFile;  // Data\corvane.prc
    // How the setup library would start the installer; null asks the system.
    vpu::InstallerStart (*howToStart)(bool scheduled) = nullptr;
    // Stands in for the worker's waits (tests): called with the time; empty: the event.
    std::function<void(DWORD ms)> wait;
    // Stands in for the update service's published run (tests); empty: the product's HKLM key.
    std::function<bool(installed::PublishedRun& run)> readPublished;
};

// The thread procedure's body: loops while running; the status of its last run.
uint32_t UpdateWorker(WorkerContext& w);

// How long "Exit application" waits for the worker; a worker still in the middle of an
// update then ends with the process.
const DWORD kExitWaitMs = 1000;

// Tells the worker to stop (the running flag cleared, its event set) and waits for its
// thread at most kExitWaitMs through wait (tests stand in for it). True when it ended.
bool StopWorker(WorkerState& state, win32::Event& event, HANDLE thread,
                DWORD(WINAPI* wait)(HANDLE, DWORD) = WaitForSingleObject);

// "&Update now...": 0 when a run was asked for, otherwise the string ID of the message
// to show (114 restart pending, 106 a run is still in progress).
int RequestUpdate(WorkerState& state, win32::Event& event);

// Deployment and notification after a run that installed files or failed.
void ReportUpdateResult(WorkerContext& w, bool userRequested);

// What the tray has seen of the update service's published runs: the last one's stamp
// and the handheld file as it was then.
struct SeenRun {
    std::string stamp;
    std::string handheld;
};

// A run of the update service published since seen and asked for by another process (a
// tray in another session, or the library called by another program) is shown as the
// tray's own runs are: a failure or refusal on the status line as a failure, new handheld
// files queued and announced, a restart asked for. seen then names it. True when there
// was such a run.
bool ShowPublishedRun(WorkerContext& w, SeenRun& seen);

// The shortest period between automatic runs, in minutes (the properties dialog's too).
const long kMinimumPeriod = 60;

// The wait after a run: the period in milliseconds, at least the minimum period, at most
// what a wait can take.
DWORD PeriodWait(long minutes);

}  // namespace pellow
