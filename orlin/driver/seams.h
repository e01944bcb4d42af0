#pragma once
// The steps of a run that other parts of the installer carry out. Each is one thin
// function with its final signature; a step that cannot run yet logs so and returns
// kNotSupported (or does nothing where it has no result), never a pretended success.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vpu/result_codes.h"

namespace orlin {

class FileOps;
class PartManager;
class SetupContext;

// User interface frame.
void StartUserInterface(SetupContext& ctx);
void SetCaption(SetupContext& ctx);
void EndUserInterface(SetupContext& ctx);
// 0 when closed with OK, 1223 when cancelled.
vpu::Result ShowProxyPage(SetupContext& ctx);
// 0 when the summary dialog was shown and closed.
vpu::Result ShowSummaryDialog(SetupContext& ctx);

// Part manager.
void SelectOnlyPart(SetupContext& ctx, int part);


// Summary and statistics.
void UpdateSummary(SetupContext& ctx, vpu::Result result);
// 0 when "summary.txt" was written.
vpu::Result WriteSummaryFile(SetupContext& ctx);
void SendStatistics(SetupContext& ctx, vpu::Result result);


}  // namespace orlin
