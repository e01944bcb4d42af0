#pragma once
// The progress display of a run: the progress page in the Gui and Progress modes,
// QuietProgress in the others.
#include <cstdint>
#include <memory>
#include <string>

#include "orlin/net/http_client.h"
#include "orlin/net/progress_reporter.h"

namespace orlin {

class SetupContext;

std::unique_ptr<ProgressReporter> MakeProgressDisplay(SetupContext& ctx);

// The HTTP client reports the display's own events; this forwards them so that a
// confirmed Cancel ends the transfer.
inline ProgressCallback HttpProgressTo(ProgressReporter& reporter)
{
    return [&reporter](ProgressEvent event, int32_t value, const char* text) {
        return reporter.Report(event, value, text ? std::string(text) : std::string());
    };
}

// The time and speed lines for done bytes of a total after elapsed seconds: string 2690
// or 2691 (time), 2692 with the speed or 2693 (speed).
struct ProgressTimes {
    bool remainingKnown = false;
    uint32_t elapsed = 0, remaining = 0;  // seconds
    bool speedKnown = false;
    double kilobytesPerSecond = 0;
};
ProgressTimes ComputeProgressTimes(uint32_t done, uint32_t total, uint32_t elapsedSeconds);
// Whether bar 1 or 2 is redrawn: a move of at least 1 % of the total (or backwards).
bool ProgressStepDrawn(int64_t value, int64_t lastDrawn, int64_t total);

}  // namespace orlin
