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

// Wizard pages and their answers.
enum WizardPage { kPageWelcome = 0, kPageDestination = 4 };
const int kAnswerCancel = 2;
const int kAnswerNext = 5052;
const int kAnswerBack = 5051;
const int kAnswerProxySettings = 5098;
const int kAnswerCheckUpdates = 5099;

// The finished page: with defaults, the texts of the run's outcome.
struct FinishedPage {
    bool defaults = true;
    std::string heading;
    std::string successText;
    std::string errorText;
    bool openFolderButton = false;
};

// User interface frame.
void StartUserInterface(SetupContext& ctx);
void SetCaption(SetupContext& ctx);
void EndUserInterface(SetupContext& ctx);
// 0 when closed with OK, 1223 when cancelled.
vpu::Result ShowProxyPage(SetupContext& ctx);
// 0 when the summary dialog was shown and closed.
vpu::Result ShowSummaryDialog(SetupContext& ctx);

// The new-installation wizard from a start page: 0, or 1223 when cancelled.
vpu::Result RunInstallWizard(SetupContext& ctx, int startPage);
// Answers: kAnswerCancel, kAnswerBack or 0 for Next.
int ShowInstallInformation(SetupContext& ctx);
// The maintenance page; sets the context's operation on Next.
int ShowSelection(SetupContext& ctx, const std::string& heading);
void ShowFinished(SetupContext& ctx, const FinishedPage& page);
// Marks the run as cancelled by the user.
void MarkCancelled(SetupContext& ctx);
void ShowResultErrorStep(SetupContext& ctx, vpu::Result result);

// Part manager.
void SelectOnlyPart(SetupContext& ctx, int part);
// Package set of the selected components and the setup part (package list operation).
vpu::Result BuildPackageListSet(SetupContext& ctx, PartManager& parts);


// Summary and statistics.
void UpdateSummary(SetupContext& ctx, vpu::Result result);
// 0 when "summary.txt" was written.
vpu::Result WriteSummaryFile(SetupContext& ctx);
void SendStatistics(SetupContext& ctx, vpu::Result result);


}  // namespace orlin
