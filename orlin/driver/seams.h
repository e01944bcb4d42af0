#pragma once
// The steps of a run that other parts of the installer carry out. Each is one thin
// function with its final signature; a step that cannot run yet logs so and returns
// kNotSupported (or does nothing where it has no result), never a pretended success.
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/result_codes.h"

namespace orlin {

class SetupContext;

// System information and privileges: the system, computer and user lines, the restore
// and backup privileges, COM for this thread. UninitialiseCom ends the COM part.
void RunSystemInformation(SetupContext& ctx);
void UninitialiseCom();

// User interface frame.
void StartUserInterface(SetupContext& ctx);
void SetCaption(SetupContext& ctx);
void EndUserInterface(SetupContext& ctx);
// 0 when closed with OK, 1223 when cancelled.
vpu::Result ShowProxyPage(SetupContext& ctx);
// 0 when the summary dialog was shown and closed.
vpu::Result ShowSummaryDialog(SetupContext& ctx);

// The staging folder is made and cleaned by staging_folder.h.

// Part manager.
void SelectOnlyPart(SetupContext& ctx, int part);
void ClearComponentSelection(SetupContext& ctx);
void ComputeComponentAvailability(SetupContext& ctx);
void ComputeExistingFiles(SetupContext& ctx);
void SetDownloadFolder(SetupContext& ctx, const std::string& folder);
// Package set of the selected components and the setup part (package list operation).
vpu::Result BuildPackageListSet(SetupContext& ctx);

// Server list set-up for the run's source.
vpu::Result SetUpSfxServer(SetupContext& ctx, const std::string& folder);
vpu::Result SetUpInternetServers(SetupContext& ctx, const std::string& definitionFile);
// DNS name and IPv4 address of this computer.
vpu::Result GetLocalHostInfo(SetupContext& ctx, std::string* dnsName, std::string* ip);

// The setup process.
vpu::Result RunSetupProcess(SetupContext& ctx, uint32_t operation);
// The maintenance page loop: *chosen is set when the user chose an operation (which
// is then the context's), cleared when cancelled. 0 or the code of a loop that failed.
vpu::Result RunMaintenanceLoop(SetupContext& ctx, bool* chosen);

// Packages.
vpu::Result PreparePackages(SetupContext& ctx, bool fetch, bool takeLatest);
// Highest version of the named package found in the folder (the 32 bits of the number in
// its file name, see IsNewerThanLocal), -1 when there is none.
int32_t HighestPackageVersion(SetupContext& ctx, const std::string& folder, const std::string& name);
// Checks a DSA signature (r, s: 20 bytes each) over the MD5 digest of data with the
// built-in key: 0, kInvalidSignature, or kNotSupported.
vpu::Result VerifySignedData(SetupContext& ctx, const std::string& data, const std::vector<uint8_t>& signature);

// Summary and statistics.
void UpdateSummary(SetupContext& ctx, vpu::Result result);
// 0 when "summary.txt" was written.
vpu::Result WriteSummaryFile(SetupContext& ctx);
void SendStatistics(SetupContext& ctx, vpu::Result result);

// File operations.
vpu::Result CopyFileWithRetry(SetupContext& ctx, const std::string& from, const std::string& to);
bool IsReplacementPending(SetupContext& ctx, const std::string& path);
vpu::Result DeleteFileUnlessShared(SetupContext& ctx, const std::string& path, bool clearAttributes, bool onReboot,
                                   bool tryDirect);
vpu::Result CommitPendingReplacements(SetupContext& ctx, const std::vector<std::string>& keep);

// Programs and Windows.
vpu::Result StartProgram(SetupContext& ctx, const std::string& commandLine);
vpu::Result RestartWindows(SetupContext& ctx);

}  // namespace orlin
