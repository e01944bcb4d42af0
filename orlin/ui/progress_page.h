#pragma once
// The progress page: a modal page on a thread of its own. The working thread reports
// through ProgressReporter; window updates are messages sent to the page.
#include <windows.h>

#include <memory>
#include <string>

#include "orlin/config/setup_context.h"
#include "orlin/ui/progress_bar.h"
#include "orlin/net/progress_reporter.h"

namespace orlin {

class ProgressPage : public ProgressReporter {
public:
    explicit ProgressPage(SetupContext& ctx) : ctx_(ctx) {}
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
    volatile HWND page_ = nullptr;
    volatile LONG ready_ = 0;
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
