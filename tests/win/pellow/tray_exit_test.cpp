// The tray's exit and its icon: the exit does not wait long on a worker in the middle of
// an update, and the icon comes back when the shell's taskbar is made again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pellow/tray_icon.h"
#include "pellow/update_worker.h"

namespace {

struct Notified {
    DWORD message;
    UINT id;
    HWND window;
    std::string tip;
};
std::vector<Notified> g_notified;

BOOL WINAPI RecordNotify(DWORD message, NOTIFYICONDATAA* data)
{
    g_notified.push_back(Notified{message, data->uID, data->hWnd, data->szTip});
    return TRUE;
}

std::vector<DWORD> g_waits;

DWORD WINAPI RecordWait(HANDLE h, DWORD ms)
{
    g_waits.push_back(ms);
    return WaitForSingleObject(h, ms);
}

DWORD WINAPI HeldWorker(void* release) { return WaitForSingleObject((HANDLE)release, 120000); }

}  // namespace

// A worker held in the middle of an update: the exit tells it to stop, waits at most a
// second for it and goes on; one that ends is waited for.
TEST(PellowExit, WaitsAtMostASecondForTheWorker)
{
    pellow::WorkerState state;
    win32::Event event, release;
    ASSERT_TRUE(event.Create(false, false));
    ASSERT_TRUE(release.Create(true, false));
    HANDLE worker = CreateThread(nullptr, 0, HeldWorker, release.Get(), 0, nullptr);
    ASSERT_NE(nullptr, worker);
    g_waits.clear();
    EXPECT_FALSE(pellow::StopWorker(state, event, worker, RecordWait));
    ASSERT_EQ(1u, g_waits.size());
    EXPECT_LE(g_waits[0], 1000u);
    EXPECT_EQ(0, state.running);
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, event.Wait(0));  // the worker's wait is cut short

    release.Set();
    EXPECT_TRUE(pellow::StopWorker(state, event, worker, WaitForSingleObject));
    CloseHandle(worker);
}

// The shell's taskbar made again (Explorer restarted) announces "TaskbarCreated": the icon
// is added again with the same window, identifier and tooltip. Needs a display.
TEST(PellowTrayIcon, IsAddedAgainWhenTheTaskbarIsCreatedAgain)
{
    g_notified.clear();
    {
        pellow::TrayIcon tray(RecordNotify);
        // Wine makes no window without a display: the end-to-end tests run this one on theirs.
        if (!tray.EnsureWindow()) GTEST_SKIP() << "no display for the tray's window";
        ASSERT_TRUE(tray.Create("Corvane PDA Edition Updater", nullptr, 1, 130, 131));
        ASSERT_EQ(1u, g_notified.size());
        EXPECT_EQ((DWORD)NIM_ADD, g_notified[0].message);
        SendMessageA(tray.Window(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
        ASSERT_EQ(2u, g_notified.size());
        EXPECT_EQ((DWORD)NIM_ADD, g_notified[1].message);
        EXPECT_EQ(g_notified[0].id, g_notified[1].id);
        EXPECT_EQ(tray.Window(), g_notified[1].window);
        EXPECT_EQ("Corvane PDA Edition Updater", g_notified[1].tip);
        tray.Remove();
    }
    EXPECT_EQ((DWORD)NIM_DELETE, g_notified.back().message);
}
