// The update worker: the request rule, the result report and one pass of the loop,
// with a view that records what the user would see.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "installed/update_service.h"
#include "pellow/res/resource.h"
#include "pellow/update_worker.h"
#include "sandbox.h"
#include "win32/reg_key.h"

using pellow_test::Sandbox;

namespace {

class RecordingView : public pellow::UpdateView {
public:
    RecordingView()
    {
        done_.Create(true, false);
        pushed_.Create(false, false);
    }
    void BeginRun() override { events.push_back("begin"); }
    void EndRun() override
    {
        events.push_back("end");
        done_.Set();
    }
    void TakeControls() override {}
    void PushValues() override
    {
        events.push_back("push");
        pushed_.Set();
        if (onPush) onPush();
    }
    void SetStatus(int id) override { status = id; }
    void ShowBalloon(int text, int title, pellow::BalloonKind kind) override
    {
        events.push_back("balloon " + std::to_string(text) + " " + std::to_string(title) + " " + std::to_string(kind));
    }
    void SetProgramVersion(const std::string& text) override { version = text; }
    void SetLastConnection(int64_t t) override { lastConnection = t; }
    bool WaitDone(DWORD ms) { return done_.Wait(ms) == WAIT_OBJECT_0; }
    bool WaitPushed(DWORD ms) { return pushed_.Wait(ms) == WAIT_OBJECT_0; }

    std::vector<std::string> events;
    // Called after each push: what the user does meanwhile.
    std::function<void()> onPush;
    int status = -1;
    std::string version;
    int64_t lastConnection = -1;

private:
    win32::Event done_, pushed_;
};

struct Harness {
    Harness()
    {
        event.Create(false, false);
        state.copies = pellow::UpdaterSettings();
    }
    pellow::WorkerContext Context()
    {
        return pellow::WorkerContext{state, event, view, box.Aide(), box.settings(), box.library(), box.handheld(), nullptr, {}, {}};
    }
    Sandbox box;
    pellow::WorkerState state;
    win32::Event event;
    RecordingView view;
};

std::string Balloon(int text, int title, int kind)
{
    return "balloon " + std::to_string(text) + " " + std::to_string(title) + " " + std::to_string(kind);
}

}  // namespace

TEST(PellowWorker, RequestUpdateRules)
{
    pellow::WorkerState state;
    win32::Event event;
    ASSERT_TRUE(event.Create(false, false));
    EXPECT_EQ(0, pellow::RequestUpdate(state, event));
    EXPECT_EQ(WAIT_OBJECT_0, event.Wait(0));
    EXPECT_EQ(IDS_UPDATE_STILL_RUNNING, pellow::RequestUpdate(state, event));
    state.restartNeeded = 1;
    EXPECT_EQ(IDS_RESTART_NEEDED, pellow::RequestUpdate(state, event));
}

TEST(PellowWorker, ReportShowsOneOutcome)
{
    struct Case {
        const char* name;
        bool failed, userRequested, restart;
        std::vector<std::string> users;
        int status;
        std::string balloon;
        int queued;
    } cases[] = {
        {"failed, user", true, true, false, {"A"}, IDS_LAST_TRY_FAILED,
         Balloon(IDS_UPDATE_ERROR, IDS_UPDATE_PROBLEM_TITLE, 3), 0},
        {"failed, automatic", true, false, false, {"A"}, 0, "", 0},
        {"queued", false, true, false, {"A", "B"}, -1, Balloon(IDS_UPDATED, IDS_TRAY_TIP, 1), 2},
        {"no handheld users", false, false, false, {}, IDS_NO_PALM_DESKTOP,
         Balloon(IDS_QUEUE_FAILED, IDS_UPDATE_PROBLEM_TITLE, 2), 0},
        {"restart", false, true, true, {"A"}, IDS_RESTART_NEEDED, Balloon(IDS_RESTART_NEEDED, IDS_RESTART_TITLE, 2), 1},
    };
    for (const Case& c : cases) {
        Harness h;
        h.box.Users(c.users);
        h.state.lastRunFailed = c.failed;
        h.state.restartNeeded = c.restart;
        pellow_test::WriteFileText(h.box.settings(), "[Updates]\r\nLastUpdateTry=1700000000\r\n");
        pellow::WorkerContext w = h.Context();
        pellow::ReportUpdateResult(w, c.userRequested);
        // The status is cleared first; -1 here means nothing set it after that.
        EXPECT_EQ(c.status == -1 ? 0 : c.status, h.view.status) << c.name;
        std::vector<std::string> expected;
        if (!c.balloon.empty()) expected.push_back(c.balloon);
        expected.push_back("push");
        EXPECT_EQ(expected, h.view.events) << c.name;
        EXPECT_EQ((size_t)c.queued, h.box.Queued().size()) << c.name;
        if (!c.failed) {
            EXPECT_EQ("4.1.5", h.view.version) << c.name;
            EXPECT_EQ(1700000000, h.view.lastConnection) << c.name;
        }
        // Only the restart case writes the settings back.
        std::string ini = pellow_test::ReadFileText(h.box.settings());
        EXPECT_EQ(c.restart, ini.find("UpdatePeriod=240") != std::string::npos) << c.name;
    }
}

// A run that installed a new handheld file queues it and says so; a run that changed only
// the installer (the same result code, the handheld file as it was) does neither.
TEST(PellowWorker, RequestedRunRecordsContactQueuesAndEnds)
{
    struct Case {
        const char* name;
        const char* newPrc;  // what the run leaves as corvane.prc, nullptr: untouched
        std::vector<std::string> events;
        std::vector<std::string> queued;
    } cases[] = {
        {"new handheld file", "changed corvane.prc", {"begin", Balloon(IDS_UPDATED, IDS_TRAY_TIP, 1), "push", "end"},
         {"Alice|corvane.prc", "Bob|corvane.prc"}},
        {"installer only", nullptr, {"begin", "push", "end"}, {}},
        {"same bytes again", "new handheld program", {"begin", "push", "end"}, {}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.box.Users({"Alice", "Bob"});
        h.box.Answer("PackagesResult", "0x20000000");
        if (c.newPrc) {
            std::string fresh = h.box.root + "new.prc";
            pellow_test::WriteFileText(fresh, c.newPrc);
            h.box.Answer("NewPrc", fresh);
        }
        pellow::WorkerContext w = h.Context();
        struct Thread {
            static DWORD WINAPI Run(void* p) { return pellow::UpdateWorker(*static_cast<pellow::WorkerContext*>(p)); }
        };
        win32::Handle thread(CreateThread(nullptr, 0, Thread::Run, &w, 0, nullptr));
        ASSERT_TRUE(thread.IsOpen());
        ASSERT_EQ(0, pellow::RequestUpdate(h.state, h.event));
        ASSERT_TRUE(h.view.WaitDone(20000)) << c.name;

        EXPECT_EQ(c.events, h.view.events) << c.name;
        EXPECT_GT(pellow::ReadSettings(h.box.settings()).lastUpdateTry, 1700000000) << c.name;
        EXPECT_EQ(c.queued, h.box.Queued()) << c.name;
        if (!c.queued.empty()) {
            EXPECT_EQ(c.newPrc, h.box.QueuedFile("Bob")) << c.name;
        }

        // Exit: the worker leaves its period wait at once.
        h.state.running = 0;
        h.event.Set();
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.Get(), 5000)) << c.name;
        EXPECT_EQ(0, h.state.updateRequested) << c.name;
    }
}

TEST(PellowWorker, ARecordThatCannotBeWrittenIsLoggedAndTheRunStillEnds)
{
    Harness h;
    h.box.Answer("PackagesResult", "0x20000001");
    ASSERT_TRUE(CreateDirectoryA(h.box.settings().c_str(), nullptr));  // no file can be written there
    pellow::WorkerContext w = h.Context();
    struct Thread {
        static DWORD WINAPI Run(void* p) { return pellow::UpdateWorker(*static_cast<pellow::WorkerContext*>(p)); }
    };
    win32::Handle thread(CreateThread(nullptr, 0, Thread::Run, &w, 0, nullptr));
    ASSERT_TRUE(thread.IsOpen());
    ASSERT_EQ(0, pellow::RequestUpdate(h.state, h.event));
    ASSERT_TRUE(h.view.WaitDone(20000));
    h.state.running = 0;
    h.event.Set();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.Get(), 5000));
    EXPECT_EQ(0, h.state.lastRunFailed);

    char temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
    const std::string log = pellow_test::ReadFileText(std::string(temp) + "pellow.log");
    EXPECT_NE(std::string::npos,
              log.find("ERROR:UpdateWorker, cannot write LastUpdateTry to '" + h.box.settings() + "'"))
        << log;
    RemoveDirectoryA(h.box.settings().c_str());
}

// The period read back from config.ini, whatever was written there by hand, waits at
// least the dialog's minimum.
TEST(PellowWorker, PeriodWaitStaysInRange)
{
    const struct { const char* stored; DWORD wait; } cases[] = {
        {"240", 240u * 60000u}, {"60", 3600000u}, {"59", 3600000u}, {"0", 3600000u},
        {"-5", 3600000u}, {"abc", 3600000u}, {"", 3600000u}, {"-2147483648", 3600000u},
    };
    for (const auto& c : cases) {
        Sandbox box;
        pellow_test::WriteFileText(box.settings(), std::string("[Updates]\r\nUpdatePeriod=") + c.stored + "\r\n");
        EXPECT_EQ(c.wait, pellow::PeriodWait(pellow::ReadSettings(box.settings()).updatePeriod)) << c.stored;
    }
    EXPECT_LT(pellow::PeriodWait(INT32_MAX), (DWORD)INFINITE);
}

// The schedule with the waits recorded instead of waited: the first wait of a minute, then
// a run (when automatic updating is on), the period read anew from the settings, and the
// minute again before the next run; so a run comes every period plus one minute.
TEST(PellowWorker, ScheduleFirstWaitThenPeriodPlusAMinute)
{
    for (bool automatic : {true, false}) {
        Harness h;
        h.state.copies.automaticUpdate = automatic ? 1 : 0;
        pellow::UpdaterSettings stored;
        stored.updatePeriod = 90;
        pellow::WriteSettings(h.box.settings(), stored);
        std::vector<DWORD> waits;
        pellow::WorkerContext w = h.Context();
        w.wait = [&](DWORD ms) {
            waits.push_back(ms);
            if (waits.size() == 2) {  // a period edited meanwhile counts from the next wait
                stored.updatePeriod = 120;
                pellow::WriteSettings(h.box.settings(), stored);
            }
            if (waits.size() == 4) h.state.running = 0;
        };
        pellow::UpdateWorker(w);
        EXPECT_EQ((std::vector<DWORD>{60000, 90 * 60000, 60000, 120 * 60000}), waits) << automatic;
        std::vector<std::string> runs;
        for (const std::string& call : h.box.Calls())
            if (call.rfind("vantryUpdatePackages", 0) == 0) runs.push_back(call);
        if (automatic) {
            // Two automatic runs: interface mode 2, no switch; nothing new, so no balloon.
            EXPECT_EQ((std::vector<std::string>(2, "vantryUpdatePackages(0,-,0,2)")), runs);
            EXPECT_EQ((std::vector<std::string>{"begin", "push", "end", "begin", "push", "end"}), h.view.events);
        } else {
            EXPECT_TRUE(runs.empty());
            EXPECT_TRUE(h.view.events.empty());
        }
        EXPECT_EQ(0, h.state.updateRequested);
    }
}

// A scheduled run that would need the consent prompt starts nothing: the status line on
// every such pass, the balloon only when it has not been shown since the last run that
// started, no library call. "Update now" pressed while that pass reports (the request
// raised from inside it, before the pass ends) still starts a run at once.
TEST(PellowWorker, ScheduledRunThatNeedsElevationIsSkipped)
{
    for (int shownBefore = 0; shownBefore < 2; shownBefore++) {
        Harness h;
        h.state.copies.automaticUpdate = 1;
        h.state.adminBalloonShown = shownBefore;
        pellow::WorkerContext w = h.Context();
        w.howToStart = [](bool scheduled) {
            return scheduled ? vpu::InstallerStart::Skip : vpu::InstallerStart::RunAs;
        };
        int requests = 0;
        h.view.onPush = [&] {
            if (requests++ == 0) {
                EXPECT_EQ(IDS_NEEDS_ADMIN, h.view.status);
                EXPECT_TRUE(h.box.Calls().empty());
                EXPECT_EQ(0, pellow::RequestUpdate(h.state, h.event));
            }
        };
        // The waits recorded instead of waited; the third (after the requested run) ends.
        std::vector<DWORD> waits;
        w.wait = [&](DWORD ms) {
            waits.push_back(ms);
            if (waits.size() == 3) h.state.running = 0;
        };
        pellow::UpdateWorker(w);

        const DWORD period = pellow::PeriodWait(pellow::ReadSettings(h.box.settings()).updatePeriod);
        EXPECT_EQ((std::vector<DWORD>{60000, period, period}), waits) << shownBefore;
        std::vector<std::string> expected{"push", "begin", "push", "end"};
        if (!shownBefore) expected.insert(expected.begin(), Balloon(IDS_NEEDS_ADMIN_BALLOON, IDS_TRAY_TIP, 2));
        EXPECT_EQ(expected, h.view.events) << shownBefore;
        // The one run is the user's: interface mode 1.
        std::vector<std::string> calls = h.box.Calls();
        EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c.find("vantryUpdatePackages") == 0; }));
        EXPECT_EQ(1, std::count(calls.begin(), calls.end(), std::string("vantryUpdatePackages(0,/progress,0,1)")));
        EXPECT_EQ(0, h.state.adminBalloonShown);  // a run started: the next skip shows it again
        EXPECT_EQ(0, h.state.updateRequested);
    }
}

// A run of the update service that another process asked for is shown as the tray's own:
// any refusal or error on the status line as a failure (no success balloon, nothing
// queued), new handheld files queued and announced, a restart asked for. The tray's own
// run and one already shown are not shown again.
TEST(PellowWorker, PublishedRunOfAnotherSessionIsShownAsItsOwn)
{
    const uint32_t other = GetCurrentProcessId() + 4;
    struct Case {
        const char* name;
        installed::PublishedRun run;
        bool handheldChanged;
        bool shown;
        int status;  // -1: not set
        std::vector<std::string> events;
        size_t queued;
        int failed, restart;
    } cases[] = {
        {"refused: signature", {1, 3, 0, 0, 0, 0, other, "1"}, true, true, IDS_LAST_TRY_FAILED, {"push"}, 0, 1, 0},
        {"installer error", {0, 0, 0x20000002, 0, 0, 3, other, "2"}, true, true, IDS_LAST_TRY_FAILED, {"push"}, 0, 1, 0},
        {"files update error", {0, 0, 0x20000000, 0x2000000B, 0, 3, other, "3"}, true, true, IDS_LAST_TRY_FAILED,
         {"push"}, 0, 1, 0},
        {"new handheld file", {0, 0, 0x20000000, 0x20000000, 0, 4, other, "4"}, true, true, 0,
         {Balloon(IDS_UPDATED, IDS_TRAY_TIP, 1), "push"}, 2, 0, 0},
        {"installer only", {0, 0, 0x20000000, 0x20000000, 0, 4, other, "5"}, false, true, -1, {}, 0, 0, 0},
        {"restart", {0, 0, 0x20000000, 0x20000000, 1, 4, other, "6"}, false, true, IDS_RESTART_NEEDED,
         {Balloon(IDS_RESTART_NEEDED, IDS_RESTART_TITLE, 2), "push"}, 2, 0, 1},
        {"nothing new", {0, 0, 0x20000001, 0, 0, 4, other, "7"}, true, true, -1, {}, 0, 0, 0},
        {"the tray's own run", {1, 3, 0, 0, 0, 0, GetCurrentProcessId(), "8"}, true, false, -1, {}, 0, 0, 0},
        {"already shown", {1, 3, 0, 0, 0, 0, other, "seen"}, true, false, -1, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Harness h;
        h.box.Users({"Alice", "Bob"});
        pellow::WorkerContext w = h.Context();
        w.readPublished = [&](installed::PublishedRun& run) {
            run = c.run;
            return true;
        };
        pellow::SeenRun seen{"seen", c.handheldChanged ? "the handheld file before" : "new handheld program"};
        EXPECT_EQ(c.shown, pellow::ShowPublishedRun(w, seen)) << c.name;
        EXPECT_EQ(c.status, h.view.status) << c.name;
        EXPECT_EQ(c.events, h.view.events) << c.name;
        EXPECT_EQ(c.queued, h.box.Queued().size()) << c.name;
        EXPECT_EQ(c.failed, h.state.lastRunFailed) << c.name;
        EXPECT_EQ(c.restart, h.state.restartNeeded) << c.name;
        EXPECT_EQ(c.run.stamp, seen.stamp) << c.name;
        // Once seen, the same run is not shown again.
        h.view.events.clear();
        EXPECT_FALSE(pellow::ShowPublishedRun(w, seen)) << c.name;
        EXPECT_TRUE(h.view.events.empty()) << c.name;
    }
}

// The loop: the run published before the tray started is not shown; one published since
// is shown on the next schedule tick, also with automatic updating off; the tray itself
// starts no run then.
TEST(PellowWorker, ScheduleTickShowsARunPublishedSinceTheTrayStarted)
{
    Harness h;
    h.state.copies.automaticUpdate = 0;
    installed::PublishedRun published{0, 0, 0x20000000, 0x20000000, 0, 3, GetCurrentProcessId() + 4, "1 old"};
    pellow::WorkerContext w = h.Context();
    w.readPublished = [&](installed::PublishedRun& run) {
        run = published;
        return true;
    };
    int waits = 0;
    std::vector<int> statusAtWait;
    w.wait = [&](DWORD) {
        statusAtWait.push_back(h.view.status);
        if (++waits == 2) published = installed::PublishedRun{1, 4, 0, 0, 0, 3, GetCurrentProcessId() + 4, "2 new"};
        if (waits == 4) h.state.running = 0;
    };
    pellow::UpdateWorker(w);
    // Waits: first minute, period (nothing shown: the old run), first minute, period.
    EXPECT_EQ((std::vector<int>{-1, -1, -1, IDS_LAST_TRY_FAILED}), statusAtWait);
    EXPECT_EQ((std::vector<std::string>{"push"}), h.view.events);
    EXPECT_EQ(1, h.state.lastRunFailed);
    EXPECT_TRUE(h.box.Calls().empty());
}

// The facts as the service writes them, read back from the key; no key or no state: none.
TEST(PellowWorker, PublishedRunReadFromItsKey)
{
    const std::string key = "Software\\pellow_test_" + std::to_string(GetCurrentProcessId()) + "\\Results";
    installed::PublishedRun run;
    EXPECT_FALSE(installed::ReadPublishedRun(HKEY_CURRENT_USER, key, run));
    win32::RegKey k;
    ASSERT_EQ(ERROR_SUCCESS, k.Create(HKEY_CURRENT_USER, key));
    k.SetDword("Reason", 3);
    EXPECT_FALSE(installed::ReadPublishedRun(HKEY_CURRENT_USER, key, run));
    const struct { const char* name; uint32_t value; } values[] = {
        {"State", 1}, {"PackagesResult", 0x20000000}, {"FilesResult", 0x20000001}, {"RestartNeeded", 1},
        {"NewBuild", 4}, {"ClientProcess", 77}, {"RunNumber", 12},
    };
    for (const auto& v : values) k.SetDword(v.name, v.value);
    k.SetText("Time", "2027-01-03 03:20:00");
    ASSERT_TRUE(installed::ReadPublishedRun(HKEY_CURRENT_USER, key, run));
    EXPECT_EQ(1u, run.state);
    EXPECT_EQ(3u, run.reason);
    EXPECT_EQ(0x20000000u, run.packagesResult);
    EXPECT_EQ(0x20000001u, run.filesResult);
    EXPECT_EQ(1u, run.restartNeeded);
    EXPECT_EQ(4u, run.newBuild);
    EXPECT_EQ(77u, run.clientProcess);
    EXPECT_EQ("12 2027-01-03 03:20:00", run.stamp);
    k.Close();
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, ("Software\\pellow_test_" + std::to_string(GetCurrentProcessId())).c_str());

    Sandbox box;
    EXPECT_EQ("Software\\Tessel Software\\PDA\\4.0\\" + std::string(installed::kUpdateServiceResultsKey),
              installed::PublishedRunKey(box.root + "Setup"));
    pellow_test::WriteFileText(box.root + "Setup\\setup.ini", "[Info]\r\nOemID=acme\r\n");
    EXPECT_EQ("Software\\Tessel Software\\PDA\\acme\\4.0\\" + std::string(installed::kUpdateServiceResultsKey),
              installed::PublishedRunKey(box.root + "Setup"));
    pellow_test::WriteFileText(box.root + "Setup\\setup.ini", "[Info]\r\nOemID=..\\x\r\n");
    EXPECT_EQ("Software\\Tessel Software\\PDA\\4.0\\" + std::string(installed::kUpdateServiceResultsKey),
              installed::PublishedRunKey(box.root + "Setup"));
}

// A product removed under the running tray (its library gone): a requested or scheduled
// pass starts no run, calls nothing, reports no failure and shows nothing.
TEST(PellowWorker, AGoneLibraryStartsNoRun)
{
    Harness h;
    h.state.copies.automaticUpdate = 1;
    h.state.updateRequested = 1;
    ASSERT_TRUE(DeleteFileA(h.box.library().c_str()));
    std::vector<DWORD> waits;
    pellow::WorkerContext w = h.Context();
    w.wait = [&](DWORD ms) {
        waits.push_back(ms);
        if (waits.size() == 3) h.state.running = 0;
    };
    pellow::UpdateWorker(w);
    EXPECT_EQ(3u, waits.size());
    EXPECT_TRUE(h.box.Calls().empty());
    EXPECT_TRUE(h.view.events.empty());
    EXPECT_EQ(0, h.state.lastRunFailed);
}
