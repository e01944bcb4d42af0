#include <windows.h>
#include <commctrl.h>

#include "orlin/ui/progress_page.h"

#include <cstdio>

#include "orlin/config/system_info.h"
#include "orlin/config/number_format.h"
#include "orlin/res/resource.h"
#include "orlin/ui/page_frame.h"
#include "orlin/ui/progress_display.h"
#include "orlin/ui/ui_state.h"

namespace orlin {

// Sent by End from the working thread, because a window can be destroyed only by the thread that
// made it; the page ends itself when this arrives.
static const UINT kCloseMessage = WM_APP + 1;

// Uses the average rate in whole bytes per second since the start. For 1048576 of 10485760 bytes
// after 10 seconds the rate is 104857, the estimate for the whole 100 seconds, the remaining time
// 90 seconds and the speed about 102.4 KB. A rate of 0 leaves the estimate at 0 instead of
// dividing by it.
ProgressTimes ComputeProgressTimes(uint32_t done, uint32_t total, uint32_t elapsed)
{
    ProgressTimes t;
    t.elapsed = elapsed;
    uint32_t rate = elapsed > 0 ? done / elapsed : 0;
    uint32_t estimate = rate > 0 ? total / rate : 0;
    uint32_t remaining = estimate - elapsed;  // unsigned: huge when the estimate is 0
    t.remaining = remaining;
    // The remaining time counts as known below 720 minutes, and the speed while that time is below
    // 60. A transfer that outlasts its estimate wraps as well: estimate 100 minus elapsed 101
    // gives 4294967295, and both lines then show their unknown text.
    t.remainingKnown = remaining / 60 < 720;
    t.speedKnown = remaining / 60 < 60;
    t.kilobytesPerSecond = rate / 1024.0;
    return t;
}

bool ProgressStepDrawn(int64_t value, int64_t lastDrawn, int64_t total)
{
    if (value < lastDrawn) return true;
    // With a total of 200, a step from 10 to 11 gives 100 and is skipped, while a step to 12 gives
    // 200 and is drawn. Multiplying first avoids losing the fraction to integer division.
    return (value - lastDrawn) * 100 >= total;
}

// The page window: dialog 256 (a wizard page) or 263 (a small window of its own).
class ProgressPage::Dialog : public Page {
public:
    Dialog(SetupContext& ctx, ProgressPage& owner) : Page(ctx), owner_(owner) {}

protected:
    bool OnInit() override
    {
        Page::OnInit();
        ProgressPage& o = owner_;
        if (o.quiet_) {
            // Too late: the run went on without the page.
            InterlockedExchange(&o.late_, 1);
            End(0);
            return true;
        }
        if (!o.heading_.empty()) SetDlgItemTextW(h_, IDC_HEADING, Widen(o.heading_).c_str());
        Enable(IDC_BACK, false);
        Enable(IDC_NEXT, false);
        bool standard = SystemInfo::Query().Has(kSysWinXpOrLater);
        HWND b1 = GetDlgItem(h_, standard ? IDC_STD_BAR1 : IDC_BAR1);
        HWND b2 = GetDlgItem(h_, standard ? IDC_STD_BAR2 : IDC_BAR2);
        Show(IDC_BAR1, false);
        Show(IDC_STD_BAR1, false);
        Show(standard ? IDC_BAR2 : IDC_STD_BAR2, false);
        ShowWindow(b2, SW_SHOW);
        o.bar1_.reset(new ProgressBar(b1, standard));
        o.bar2_.reset(new ProgressBar(b2, standard));
        o.bar1_->SetRange(100);
        o.bar2_->SetRange(100);
        o.timeFormat_ = ctx_.String(IDS_TIME_ESTIMATED);
        o.timeUnknown_ = ctx_.String(IDS_TIME_UNKNOWN);
        o.speedFormat_ = ctx_.String(IDS_SPEED);
        o.speedUnknown_ = ctx_.String(IDS_SPEED_UNKNOWN);
        o.bytesFormat_ = ctx_.String(IDS_BYTES_COMPLETE);
        o.page_ = h_;
        Ui().progressWindow = h_;
        InterlockedExchange(&o.ready_, 1);
        return true;
    }
    bool OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result) override
    {
        if (message == kCloseMessage) {
            // Under the cancel question the close waits for its answer (see Cancel).
            if (owner_.asking_) {
                InterlockedExchange(&owner_.closeWanted_, 1);
            } else {
                Forget();
                End(0);
            }
            result = TRUE;
            return true;
        }
        return Page::OnMessage(message, w, l, result);
    }
    void Cancel(int id) override
    {
        ProgressPage& o = owner_;
        if (o.ownCancel_) {
            InterlockedExchange(&o.ownCancelled_, 1);
        } else {
            InterlockedExchange(&o.asking_, 1);
            bool yes = ConfirmCancel(ctx_);
            if (yes) InterlockedExchange(&Ui().cancelRequested, 1);
            InterlockedExchange(&o.asking_, 0);
            if (!yes) {
                if (InterlockedExchange(&o.closeWanted_, 0)) {
                    Forget();
                    End(0);
                }
                return;
            }
        }
        Forget();
        End(kAnswerCancel);
    }

private:
    void Forget()
    {
        owner_.page_ = nullptr;
        Ui().progressWindow = nullptr;
    }
    ProgressPage& owner_;
};

ProgressPage::~ProgressPage()
{
    if (quiet_ && thread_) {
        // A page that came up late is closing itself: its thread is waited for, since one
        // ended from outside may hold a lock of the process (the heap's, the window
        // manager's) that the rest of the run then waits on for ever. A thread still hung
        // gets three seconds and is then ended before the object it uses goes.
        DWORD waited = 0;
        while (WaitForSingleObject(thread_, 100) == WAIT_TIMEOUT) {
            if (!late_) waited += 100;
            if (waited >= 3000) {
                TerminateThread(thread_, 1);
                break;
            }
        }
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (thread_) End(true);
}

bool ProgressPage::Cancelled() const { return ownCancel_ ? ownCancelled_ != 0 : CancelRequested(); }

DWORD WINAPI ProgressPage::ThreadMain(void* param)
{
    ProgressPage* self = (ProgressPage*)param;
    Dialog page(self->ctx_, *self);
    if (self->ctx_.uiMode == UiProgress)
        RunDialog(self->ctx_, IDD_PROGRESS_SMALL, page, nullptr);
    else
        RunDialog(self->ctx_, IDD_PROGRESS, page, nullptr);
    self->page_ = nullptr;
    Ui().progressWindow = nullptr;
    // Also covers a dialog that could not be created: ready_ is set here too, so Start does not
    // wait for a page that never comes.
    InterlockedExchange(&self->ready_, 1);
    return 0;
}

void ProgressPage::Start()
{
    if ((ctx_.uiMode != UiGui && ctx_.uiMode != UiProgress) || quiet_) return;
    vpu::SetupLog& log = ctx_.Log();
    if (!thread_) {
        InterlockedExchange(&ready_, 0);
        InterlockedExchange(&closeWanted_, 0);
        bar1Last_ = bytesLast_ = -1000;
        DWORD id;
        thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, &id);
        log.Add(vpu::LogDebug, vpu::LogGeneral, "progress thread start");
    }
    // The page is up (or its thread has ended) before the work reports to it: a slow
    // machine must not lose the first events to a page still being made. A page that
    // never comes up does not hold the run: past the bound it goes on showing nothing.
    const DWORD since = GetTickCount();
    while (!ready_ && WaitForSingleObject(thread_, 5) == WAIT_TIMEOUT) {
        if (GetTickCount() - since >= startBound_) {
            InterlockedExchange(&quiet_, 1);
            log.AddFormat(vpu::LogMinimal, vpu::LogGeneral,
                          "ERROR:The progress page is not up after %lu seconds; the run goes on without it",
                          (unsigned long)(startBound_ / 1000));
            return;
        }
    }
    nesting_++;
    log.AddFormat(vpu::LogDebug, vpu::LogGeneral, "progress start - %d", nesting_);
}

void ProgressPage::End(bool forced)
{
    if ((ctx_.uiMode != UiGui && ctx_.uiMode != UiProgress && !thread_) || quiet_) return;
    vpu::SetupLog& log = ctx_.Log();
    if (forced) {
        nesting_ = 0;
        log.Add(vpu::LogDebug, vpu::LogGeneral, "progress end - forced");
    } else {
        if (nesting_ > 0) nesting_--;
        log.AddFormat(vpu::LogDebug, vpu::LogGeneral, "progress end - %d", nesting_);
    }
    if (nesting_ > 0) return;
    log.Add(vpu::LogDebug, vpu::LogGeneral, "progress thread end");
    nesting_ = 0;
    HWND page = page_;
    if (page) SendMessageA(page, kCloseMessage, 0, 0);
    page_ = nullptr;
    if (thread_) {
        // Three seconds to end, not counting the time a person takes to answer the
        // cancel question.
        DWORD waited = 0;
        while (WaitForSingleObject(thread_, 100) == WAIT_TIMEOUT) {
            if (!asking_) waited += 100;
            if (waited >= 3000) {
                TerminateThread(thread_, 1);
                break;
            }
        }
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    bar1_.reset();
    bar2_.reset();
    // The run's result is the steps': a confirmed cancel stops the next transfer, which
    // returns the cancel; the end of the run tells a cancel that came too late.
}

void ProgressPage::SetHeading(const std::string& text)
{
    // Kept so that a heading set before Start is shown when the page is made.
    heading_ = text;
    if (HWND page = page_) SetDlgItemTextW(page, IDC_HEADING, Widen(text).c_str());
}

void ProgressPage::SetHeading(unsigned stringId) { SetHeading(ctx_.String(stringId)); }

void ProgressPage::SetLine(int id, const std::string& text)
{
    if (HWND page = page_) SetDlgItemTextW(page, id, Widen(text).c_str());
}

void ProgressPage::ShowElement(int id, bool show)
{
    HWND page = page_;
    if (!page) return;
    // The bar IDs stand for whichever control OnInit picked, so the handle comes from the bar
    // object and not from the ID.
    if (id == IDC_BAR1 || id == IDC_BAR2) {
        ProgressBar* bar = id == IDC_BAR1 ? bar1_.get() : bar2_.get();
        if (bar) ShowWindow(bar->Window(), show ? SW_SHOW : SW_HIDE);
        return;
    }
    ShowWindow(GetDlgItem(page, id), show ? SW_SHOW : SW_HIDE);
}

std::string ProgressPage::ByteText() const
{
    char buf[512];
    _snprintf(buf, sizeof(buf), bytesFormat_.c_str(), FormatUserNumber((double)bytesDone_, 0).c_str(),
              FormatUserNumber((double)bytesTotal_, 0).c_str());
    buf[sizeof(buf) - 1] = 0;
    return buf;
}

void ProgressPage::Bar1(int64_t count)
{
    if (bar1Total_ == 0 || !ProgressStepDrawn(count, bar1Last_, bar1Total_)) return;
    bar1Last_ = count;
    if (bar1_ && page_) bar1_->SetPosition((int)(count * 100 / bar1Total_));
    ShowElement(IDC_BAR1, true);
}

void ProgressPage::UpdateTimes()
{
    // A startTime_ of 0 means that no timing has begun; the code that sets it forces the low bit
    // on, so a tick count of 0 cannot look like that.
    if (!page_ || startTime_ == 0) return;
    // The unsigned difference stays right when the tick count wraps to 0. An elapsed time of 3725
    // seconds is shown as 1, 2 and 5 for hours, minutes and seconds.
    uint32_t elapsed = (GetTickCount() - startTime_) / 1000;
    ProgressTimes t = ComputeProgressTimes((uint32_t)bytesDone_, (uint32_t)bytesTotal_, elapsed);
    char buf[512];
    if (t.remainingKnown)
        _snprintf(buf, sizeof(buf), timeFormat_.c_str(), (unsigned long)(elapsed / 3600),
                  (unsigned long)(elapsed / 60 % 60), (unsigned long)(elapsed % 60),
                  (unsigned long)(t.remaining / 3600), (unsigned long)(t.remaining / 60 % 60),
                  (unsigned long)(t.remaining % 60));
    else
        _snprintf(buf, sizeof(buf), timeUnknown_.c_str(), (unsigned long)(elapsed / 3600),
                  (unsigned long)(elapsed / 60 % 60), (unsigned long)(elapsed % 60));
    buf[sizeof(buf) - 1] = 0;
    SetLine(IDC_PROGRESS_TIME, buf);
    if (t.speedKnown) {
        _snprintf(buf, sizeof(buf), speedFormat_.c_str(), FormatUserNumber(t.kilobytesPerSecond, 2).c_str());
        buf[sizeof(buf) - 1] = 0;
        SetLine(IDC_PROGRESS_SPEED, buf);
    } else {
        SetLine(IDC_PROGRESS_SPEED, speedUnknown_);
    }
}

void ProgressPage::Bar2Update()
{
    SetTrayText(ByteText());
    UpdateTimes();
}

int ProgressPage::Report(int event, int64_t value, const std::string& text)
{
    int answer = Cancelled() ? -1 : 0;
    if (quiet_ || !page_ || !bar1_ || !bar2_) return answer;
    switch (event) {
    case ProgressBar1Total:
        bar1Total_ = value;
        bar1Last_ = -1000;
        bar1_->SetRange(100);
        bar1_->SetPosition(0);
        break;
    case ProgressBar1Count:
        Bar1(value);
        break;
    case ProgressBar1Done:
        bar1_->SetPosition(bar1_->Maximum());
        ShowElement(IDC_BAR1, false);
        break;
    case ProgressLine1:
        SetLine(IDC_PROGRESS_LINE1, text);
        if (value != 0) Bar1(value);
        break;
    case ProgressLine2:
        SetLine(IDC_PROGRESS_LINE2, text);
        if (value != 0) return Report(ProgressBar2Position, value, std::string());
        break;
    case ProgressBytesTotal:
        bytesTotal_ = value;
        bytesDone_ = 0;
        bytesLast_ = -1000;
        // No caller reports event 11, so every byte total starts the timing of its
        // transfer and shows the byte, time and speed lines.
        startTime_ = GetTickCount() | 1;
        ShowElement(IDC_PROGRESS_LINE2, true);
        ShowElement(IDC_PROGRESS_TIME, true);
        ShowElement(IDC_PROGRESS_SPEED, true);
        bar2_->SetRange(100);
        bar2_->SetPosition(0);
        SetLine(IDC_PROGRESS_LINE2, ByteText());
        Bar2Update();
        break;
    case ProgressBytesDelta:
        bytesDone_ += value;
        if (bytesDone_ != bytesTotal_ && !(bytesDone_ < bytesLast_) && (bytesDone_ - bytesLast_) * 100 < bytesTotal_)
            break;
        bytesLast_ = bytesDone_;
        if (bytesTotal_ > 0) bar2_->SetPosition((int)(bytesDone_ * 100 / bytesTotal_));
        SetLine(IDC_PROGRESS_LINE2, ByteText());
        ShowElement(IDC_BAR2, true);
        Bar2Update();
        break;
    case ProgressBar2Position:
        bytesDone_ = value;
        bar2_->SetPosition((int)value);
        ShowElement(IDC_BAR2, true);
        Bar2Update();
        break;
    case ProgressBar2Done:
        bar2_->SetPosition(bar2_->Maximum());
        ShowElement(IDC_BAR2, false);
        Bar2Update();
        break;
    case ProgressRememberBytes:
        remembered_ = value;
        break;
    case ProgressPercent:
        bytesDone_ = remembered_;
        bar2_->SetPosition((int)value);
        SetLine(IDC_PROGRESS_LINE2, ByteText());
        ShowElement(IDC_BAR2, true);
        Bar2Update();
        break;
    case ProgressTimingStart:
        startTime_ = GetTickCount() | 1;
        ShowElement(IDC_PROGRESS_LINE2, true);
        break;
    case ProgressTimingStop:
        if (startTime_) runningTotal_ += GetTickCount() - startTime_;
        ShowElement(IDC_PROGRESS_LINE2, false);
        ShowElement(IDC_PROGRESS_TIME, false);
        ShowElement(IDC_PROGRESS_SPEED, false);
        break;
    case ProgressShowHide: {
        bool show = (value & 0x10000000) != 0;
        if (value & 1) ShowElement(IDC_PROGRESS_LINE2, show);
        if (value & 2) ShowElement(IDC_PROGRESS_TIME, show);
        if (value & 4) ShowElement(IDC_PROGRESS_SPEED, show);
        if (value & 8) ShowElement(IDC_BAR2, show);
        if (value & 0x10) ShowElement(IDC_BAR1, show);
        break;
    }
    case ProgressBar2MarqueeOn:
    case ProgressBar2MarqueeOff:
        bar2_->SetMarquee(event == ProgressBar2MarqueeOn, 30);
        break;
    case ProgressBar1MarqueeOn:
    case ProgressBar1MarqueeOff:
        bar1_->SetMarquee(event == ProgressBar1MarqueeOn, 30);
        break;
    }
    return answer;
}

void ProgressPage::SetSaving(bool saving, const std::string& text)
{
    if (saving) SetLine(IDC_PROGRESS_LINE1, text);
    Report(saving ? ProgressBar2MarqueeOn : ProgressBar2MarqueeOff, 0);
}

std::unique_ptr<ProgressReporter> MakeProgressDisplay(SetupContext& ctx)
{
    if (ctx.uiMode == UiGui || ctx.uiMode == UiProgress)
        return std::unique_ptr<ProgressReporter>(new ProgressPage(ctx));
    return std::unique_ptr<ProgressReporter>(new QuietProgress());
}

}  // namespace orlin
