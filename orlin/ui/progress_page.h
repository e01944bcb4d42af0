#pragma once
// The progress page: a modal page on a thread of its own. The working thread reports
// through ProgressReporter; window updates are messages sent to the page.
//
// Cancel: the page's thread only sets the cancel request (an interlocked flag); the
// working thread reads it in Report and, when the page closes, makes the run's result
// 1223. A close that the working thread asks for while the cancel question is open waits
// for the answer, so that a confirmed cancel always belongs to the work the page showed.
#include <windows.h>

#include <memory>
#include <string>

#include "orlin/config/setup_context.h"
#include "orlin/ui/progress_bar.h"
#include "orlin/net/progress_reporter.h"

namespace orlin {

// Long enough for a busy machine to bring up the page, not for ever.
const DWORD kProgressStartBound = 60000;

class ProgressPage : public ProgressReporter {
public:
    // ownCancel: Cancel ends only the work of this page (the proxy page's connection
    // test), without a question, and leaves the run and its result alone.
    // startBound: how long Start waits for the page to come up before the run goes on
    // without it.
    explicit ProgressPage(SetupContext& ctx, bool ownCancel = false, DWORD startBound = kProgressStartBound)
        : ctx_(ctx), ownCancel_(ownCancel), startBound_(startBound) {}
    ~ProgressPage() override;

    void Start() override;
    void End(bool forced) override;
    void SetHeading(const std::string& text) override;
    void SetHeading(unsigned stringId) override;
    int Report(int event, int64_t value, const std::string& text) override;
    using ProgressReporter::Report;
    void SetSaving(bool saving, const std::string& text) override;

    // The page of the current run, while it is open (tests).
    HWND Window() const { return page_; }
    int Nesting() const { return nesting_; }
    bool Cancelled() const;

private:
    class Dialog;
    static DWORD WINAPI ThreadMain(void* self);
    void Bar1(int64_t count);
    void Bar2Update();
    void ShowElement(int id, bool show);
    void UpdateTimes();
    void SetLine(int id, const std::string& text);
    std::string ByteText() const;

    SetupContext& ctx_;
    const bool ownCancel_;
    const DWORD startBound_;
    volatile LONG ownCancelled_ = 0;
    volatile LONG asking_ = 0;        // the cancel question is open on the page's thread
    volatile LONG closeWanted_ = 0;   // the working thread asked to close meanwhile
    volatile HWND page_ = nullptr;
    volatile LONG ready_ = 0;
    // The page did not come up within kStartBound: the run goes on showing nothing.
    volatile LONG quiet_ = 0;
    // It came up after all and is closing itself: its thread ends without help.
    volatile LONG late_ = 0;
    HANDLE thread_ = nullptr;
    int nesting_ = 0;
    std::unique_ptr<ProgressBar> bar1_, bar2_;
    int64_t bar1Total_ = 0, bar1Last_ = -1000;
    int64_t bytesTotal_ = 0, bytesDone_ = 0, bytesLast_ = -1000, remembered_ = 0;
    DWORD startTime_ = 0, runningTotal_ = 0;
    std::string heading_;
    std::string timeFormat_, timeUnknown_, speedFormat_, speedUnknown_, bytesFormat_;
    friend class Dialog;
};

}  // namespace orlin
