#pragma once
// The summary window of "/showsummary": the whole "summary.txt" of the setup folder.
namespace orlin {

class SetupContext;

void ShowSummary(SetupContext& ctx);

}  // namespace orlin
