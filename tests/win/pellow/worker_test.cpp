// The update worker: the request rule, the result report and one pass of the loop,
// with a view that records what the user would see.
#include <gtest/gtest.h>

#include <algorithm>

#include "pellow/res/resource.h"
#include "pellow/update_worker.h"
#include "sandbox.h"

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
        return pellow::WorkerContext{state, event, view, box.Aide(), box.settings(), box.library(), box.handheld(), nullptr, {}};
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
// started, no library call; a run the user asks for afterwards still starts.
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
        struct Thread {
            static DWORD WINAPI Run(void* p) { return pellow::UpdateWorker(*static_cast<pellow::WorkerContext*>(p)); }
        };
        win32::Handle thread(CreateThread(nullptr, 0, Thread::Run, &w, 0, nullptr));
        ASSERT_TRUE(thread.IsOpen());
        h.event.Set();  // ends the first wait: a scheduled pass
        ASSERT_TRUE(h.view.WaitPushed(20000));
        EXPECT_EQ(IDS_NEEDS_ADMIN, h.view.status);
        EXPECT_TRUE(h.box.Calls().empty());
        ASSERT_EQ(0, pellow::RequestUpdate(h.state, h.event));
        ASSERT_TRUE(h.view.WaitDone(20000));
        h.state.running = 0;
        h.event.Set();
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.Get(), 5000));

        std::vector<std::string> expected{"push", "begin", "push", "end"};
        if (!shownBefore) expected.insert(expected.begin(), Balloon(IDS_NEEDS_ADMIN_BALLOON, IDS_TRAY_TIP, 2));
        EXPECT_EQ(expected, h.view.events) << shownBefore;
        std::vector<std::string> calls = h.box.Calls();
        EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c.find("vantryUpdatePackages") == 0; }));
        EXPECT_EQ(0, h.state.adminBalloonShown);  // a run started: the next skip shows it again
    }
}
