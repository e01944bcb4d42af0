#include <ctime>

#include "installed/installer_launch.h"
#include "pellow/program_log.h"
#include "pellow/res/resource.h"
#include "pellow/setup_library.h"
#include "pellow/update_worker.h"
#include "win32/file.h"

namespace pellow {

namespace {

const DWORD kFirstWait = 60000;

// Waits for the update event or the time; without an event, sleeps in short steps and
// stops early when the program is ending or a run was asked for.
void Wait(WorkerContext& w, DWORD ms)
{
    if (w.wait) {
        w.wait(ms);
        return;
    }
    if (w.event.IsOpen() && w.event.Wait(ms) != WAIT_FAILED) return;
    const DWORD step = 100;
    for (DWORD waited = 0; waited < ms && w.state.running && !w.state.updateRequested; waited += step)
        Sleep(ms - waited < step ? ms - waited : step);
}

// The bytes of a file, empty when it cannot be read: tells whether a run changed the
// handheld program file.
std::string FileBytes(const std::string& path)
{
    win32::File file;
    uint64_t size = 0;
    if (!file.OpenRead(path, FILE_SHARE_READ | FILE_SHARE_WRITE) || !file.Size(size) || size > (64u << 20))
        return std::string();
    std::string bytes((size_t)size, '\0');
    DWORD got = 0;
    if (size && !file.Read(&bytes[0], (DWORD)size, got)) return std::string();
    bytes.resize(got);
    return bytes;
}

std::string SetupFolderOf(const WorkerContext& w)
{
    // The library's own folder is the Setup folder whose update service would run it.
    const size_t slash = w.libraryPath.find_last_of('\\');
    return slash == std::string::npos ? std::string() : w.libraryPath.substr(0, slash);
}

bool ReadPublished(WorkerContext& w, installed::PublishedRun& run)
{
    if (w.readPublished) return w.readPublished(run);
    return installed::ReadPublishedRun(HKEY_LOCAL_MACHINE, installed::PublishedRunKey(SetupFolderOf(w)), run);
}

// The published run as it is now counts as seen: the tray's own run, or the one before
// the tray started.
void NotePublishedRun(WorkerContext& w, SeenRun& seen)
{
    installed::PublishedRun run;
    if (ReadPublished(w, run)) seen.stamp = run.stamp;
    seen.handheld = FileBytes(w.handheldFile);
}

}  // namespace

bool ShowPublishedRun(WorkerContext& w, SeenRun& seen)
{
    installed::PublishedRun run;
    if (!ReadPublished(w, run) || run.stamp == seen.stamp) return false;
    seen.stamp = run.stamp;
    // The tray's own runs were shown when they ended.
    if (run.clientProcess == GetCurrentProcessId()) return false;
    WorkerState& s = w.state;
    const std::string handheld = FileBytes(w.handheldFile);
    if (installed::PublishedRunFailed(run)) {
        s.newFiles = 0;
        s.lastRunFailed = 1;
        w.view.SetStatus(IDS_LAST_TRY_FAILED);
        w.view.PushValues();
    } else {
        s.lastRunFailed = 0;
        s.restartNeeded = run.restartNeeded != 0;
        s.newFiles = run.filesResult == kResultSomethingDone && (run.restartNeeded || handheld != seen.handheld);
        if (s.newFiles) ReportUpdateResult(w, false);
    }
    seen.handheld = handheld;
    return true;
}

DWORD PeriodWait(long minutes)
{
    // The properties dialog's minimum holds for a period written into config.ini by hand
    // too (negative, or not a number, which reads as 0).
    if (minutes < kMinimumPeriod) minutes = kMinimumPeriod;
    const long most = (long)((INFINITE - 1) / 60000);
    if (minutes > most) minutes = most;
    return (DWORD)minutes * 60000;
}

bool StopWorker(WorkerState& state, win32::Event& event, HANDLE thread, DWORD(WINAPI* wait)(HANDLE, DWORD))
{
    InterlockedExchange(&state.running, 0);
    event.Set();
    return thread && wait(thread, kExitWaitMs) == WAIT_OBJECT_0;
}

int RequestUpdate(WorkerState& state, win32::Event& event)
{
    if (state.restartNeeded) return IDS_RESTART_NEEDED;
    if (state.updateRequested) return IDS_UPDATE_STILL_RUNNING;
    state.updateRequested = 1;
    event.Set();
    return 0;
}

void ReportUpdateResult(WorkerContext& w, bool userRequested)
{
    w.view.TakeControls();
    UpdaterSettings read = ReadSettings(w.iniPath);
    w.view.SetStatus(0);
    if (w.state.lastRunFailed && w.state.trustExpired) {
        // A frozen or stale server is said on every run, asked for or not.
        w.view.SetStatus(IDS_TRUST_EXPIRED);
        if (userRequested)
            w.view.ShowBalloon(IDS_UPDATE_ERROR, IDS_UPDATE_PROBLEM_TITLE, kBalloonError);
    } else if (w.state.lastRunFailed) {
        if (userRequested) {
            w.view.SetStatus(IDS_LAST_TRY_FAILED);
            w.view.ShowBalloon(IDS_UPDATE_ERROR, IDS_UPDATE_PROBLEM_TITLE, kBalloonError);
        }
    } else {
        const UpdaterSettings& copies = w.state.copies;
        bool queued = QueueHandheldFiles(w.aide, copies.syncAllUsers != 0, (int)copies.userToSync, w.handheldFile);
        w.view.SetProgramVersion(ProgramVersionText(w.libraryPath));
        w.view.SetLastConnection(read.lastUpdateTry);
        if (!queued) {
            w.view.SetStatus(IDS_NO_PALM_DESKTOP);
            w.view.ShowBalloon(IDS_QUEUE_FAILED, IDS_UPDATE_PROBLEM_TITLE, kBalloonWarning);
        } else if (w.state.restartNeeded) {
            w.view.SetStatus(IDS_RESTART_NEEDED);
            w.view.ShowBalloon(IDS_RESTART_NEEDED, IDS_RESTART_TITLE, kBalloonWarning);
            if (!WriteSettings(w.iniPath, read))
                LogLine("ERROR:ReportUpdateResult, cannot write '%s': %lu", w.iniPath.c_str(),
                        (unsigned long)GetLastError());
        } else {
            w.view.ShowBalloon(IDS_UPDATED, IDS_TRAY_TIP, kBalloonInfo);
        }
    }
    w.view.PushValues();
}

// A scheduled run that would need the consent prompt is not started: the status line says
// so each time, the balloon once until a run starts again.
void ReportSkippedRun(WorkerContext& w)
{
    w.view.SetStatus(IDS_NEEDS_ADMIN);
    if (!w.state.adminBalloonShown) {
        w.state.adminBalloonShown = 1;
        w.view.ShowBalloon(IDS_NEEDS_ADMIN_BALLOON, IDS_TRAY_TIP, kBalloonWarning);
    }
    w.view.PushValues();
}

uint32_t UpdateWorker(WorkerContext& w)
{
    WorkerState& s = w.state;
    uint32_t status = 0;
    SeenRun seen;
    NotePublishedRun(w, seen);
    while (s.running) {
        if (!s.updateRequested) {
            Wait(w, kFirstWait);
            if (!s.running) break;
        }
        bool userRequested = s.updateRequested != 0;
        s.restartNeeded = 0;
        s.newFiles = 0;
        // On a schedule tick, a run of the update service that another session asked for
        // since the last tick.
        if (!userRequested) ShowPublishedRun(w, seen);
        const std::string setupFolder = SetupFolderOf(w);
        const bool skip = !userRequested && s.copies.automaticUpdate &&
                          (w.howToStart ? w.howToStart(true) : installed::InstallerLaunch(true, setupFolder.c_str()).How()) ==
                              vpu::InstallerStart::Skip;
        if (skip) {
            ReportSkippedRun(w);
        } else if (GetFileAttributesA(w.libraryPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // The product is gone (or going): no run, no error; the dialog ends the program.
            LogLine("UpdateWorker: '%s' is gone; no update is started", w.libraryPath.c_str());
        } else if (userRequested || s.copies.automaticUpdate) {
            s.adminBalloonShown = 0;
            w.view.BeginRun();
            s.updateRequested = 1;
            uint32_t result = 0;
            bool restart = false;
            const std::string before = FileBytes(w.handheldFile);
            status = RunUpdate(w.libraryPath, userRequested ? kModeUserRequested : kModeAutomatic, result, restart);
            if (status == 0) {
                if (!WriteLastUpdateTry(w.iniPath, (int64_t)time(nullptr)))
                    LogLine("ERROR:UpdateWorker, cannot write LastUpdateTry to '%s': %lu", w.iniPath.c_str(),
                            (unsigned long)GetLastError());
                // A run that changed only the installer leaves the handheld file as it was:
                // nothing to queue and nothing to announce.
                s.newFiles = result == kResultSomethingDone && (restart || FileBytes(w.handheldFile) != before);
                s.lastRunFailed = 0;
                s.restartNeeded = restart;
            } else {
                s.lastRunFailed = 1;
            }
            s.trustExpired = status == kResultTrustExpired || result == kResultTrustExpired;
            if (s.newFiles || s.lastRunFailed)
                ReportUpdateResult(w, userRequested);
            else
                w.view.PushValues();
            w.view.EndRun();
            NotePublishedRun(w, seen);
        }
        // A pass that started nothing leaves a request made meanwhile for the next pass
        // (its event ends the period wait at once) instead of dropping it.
        if (!skip) s.updateRequested = 0;
        if (!s.running) break;
        Wait(w, PeriodWait(ReadSettings(w.iniPath).updatePeriod));
    }
    return status;
}

}  // namespace pellow
