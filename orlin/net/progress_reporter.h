#pragma once
// What the working code tells the progress display, and the one display of the quiet
// modes that shows nothing. The page itself implements the same interface.
#include <cstdint>
#include <string>

namespace orlin {

// Events of Report, with what their value means; after "HTTP:" what the HTTP client
// reports with it.
enum ProgressEvent {
    ProgressBar1Total = 0,     // value: total of bar 1 (HTTP: the size a server announced)
    ProgressBar1Count = 1,     // value: count done (HTTP: bytes received so far)
    ProgressBar1Done = 2,      // (HTTP: one request ended)
    ProgressLine1 = 3,         // text: line 1; value: count as event 1 when not 0 (HTTP: a status line)
    ProgressLine2 = 4,         // text: line 2; value: bytes as event 7 when not 0
    ProgressBytesTotal = 5,    // value: total bytes of bar 2 (HTTP: the size of a file about to be fetched)
    ProgressBytesDelta = 6,    // value: bytes done since the last event (HTTP: 0 after an idle second)
    ProgressBar2Position = 7,  // value: position of bar 2
    ProgressBar2Done = 8,
    ProgressRememberBytes = 9,  // value: bytes done to come back to (HTTP: 0 as a download begins)
    ProgressPercent = 10,       // value: position of bar 2, the bytes back at the remembered count
                                // (HTTP: 0 when an attempt failed and another follows)
    ProgressTimingStart = 11,
    ProgressTimingStop = 12,
    ProgressShowHide = 13,
    ProgressBar2MarqueeOn = 14,
    ProgressBar2MarqueeOff = 15,
    ProgressBar1MarqueeOn = 16,
    ProgressBar1MarqueeOff = 17,
};

class ProgressReporter {
public:
    virtual ~ProgressReporter() {}
    // Opens the page (calls nest); End closes it when the count drops to 0, at once
    // when forced.
    virtual void Start() = 0;
    virtual void End(bool forced) = 0;
    virtual void SetHeading(const std::string& text) = 0;
    virtual void SetHeading(unsigned stringId) = 0;
    // 0, or -1 when the user has asked to cancel.
    virtual int Report(int event, int64_t value, const std::string& text) = 0;
    int Report(int event, int64_t value) { return Report(event, value, std::string()); }
    // The saving state of a rebuild: the text of line 1 and a moving bar.
    virtual void SetSaving(bool saving, const std::string& text) = 0;
};

// The display of the Silent and VerySilent modes: nothing is shown and nothing is
// ever cancelled.
class QuietProgress : public ProgressReporter {
public:
    void Start() override {}
    void End(bool) override {}
    void SetHeading(const std::string&) override {}
    void SetHeading(unsigned) override {}
    int Report(int, int64_t, const std::string&) override { return 0; }
    using ProgressReporter::Report;
    void SetSaving(bool, const std::string&) override {}
};

// The run's one display: quiet until the driver knows the ui mode and hands over the
// display to use; every call is forwarded to it.
class ProgressForwarder : public ProgressReporter {
public:
    void Use(ProgressReporter* target) { target_ = target ? target : &quiet_; }
    void Start() override { target_->Start(); }
    void End(bool forced) override { target_->End(forced); }
    void SetHeading(const std::string& text) override { target_->SetHeading(text); }
    void SetHeading(unsigned id) override { target_->SetHeading(id); }
    int Report(int event, int64_t value, const std::string& text) override { return target_->Report(event, value, text); }
    using ProgressReporter::Report;
    void SetSaving(bool saving, const std::string& text) override { target_->SetSaving(saving, text); }

private:
    QuietProgress quiet_;
    ProgressReporter* target_ = &quiet_;
};

}  // namespace orlin
