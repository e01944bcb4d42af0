// Bodies of the steps that other parts of the installer carry out. Steps whose pieces
// exist call them; the others log that they are not there yet.
#include <windows.h>

#include "orlin/driver/seams.h"

#include "orlin/config/setup_context.h"
#include "orlin/packages/part_manager.h"
#include "vpu/md5.h"
#include "vpu/path_join.h"
#include "vpu/signature.h"

namespace orlin {

static vpu::Result NotYet(SetupContext& ctx, const char* step)
{
    ctx.Log().AddFormat(vpu::LogMinimal, vpu::LogGeneral, "%s: not available in this build", step);
    return vpu::kNotSupported;
}

static void NotYetQuiet(SetupContext& ctx, const char* step)
{
    ctx.Log().AddFormat(vpu::LogDebug, vpu::LogGeneral, "%s: not available in this build", step);
}

void StartUserInterface(SetupContext& ctx) { NotYetQuiet(ctx, "StartUserInterface"); }
void SetCaption(SetupContext& ctx) { NotYetQuiet(ctx, "SetCaption"); }
void EndUserInterface(SetupContext& ctx) { NotYetQuiet(ctx, "EndUserInterface"); }
vpu::Result ShowProxyPage(SetupContext& ctx) { return NotYet(ctx, "ShowProxyPage"); }
void ShowSummaryDialog(SetupContext& ctx) { NotYet(ctx, "ShowSummary"); }

void SelectOnlyPart(SetupContext& ctx, int part)
{
    if (PartManager* parts = ctx.Services().parts) {
        parts->partSelection.ClearAll();
        parts->partSelection.Set((uint32_t)part);
        return;
    }
    NotYetQuiet(ctx, "SelectOnlyPart");
}

vpu::Result BuildPackageListSet(SetupContext& ctx) { return NotYet(ctx, "BuildPackageListSet"); }

vpu::Result RunSetupProcess(SetupContext& ctx, uint32_t operation) { return NotYet(ctx, "SetupProcess::Do"); }
vpu::Result RunMaintenanceLoop(SetupContext& ctx, bool* chosen)
{
    *chosen = false;
    return NotYet(ctx, "MaintenanceLoop");
}

vpu::Result PreparePackages(SetupContext& ctx, bool fetch, bool takeLatest) { return NotYet(ctx, "PreparePackages"); }
int32_t HighestPackageVersion(SetupContext& ctx, const std::string& folder, const std::string& name)
{
    const std::string prefix = name + "-";
    int64_t best = -1;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(vpu::JoinPath(folder, prefix + "*.vpu").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    do {
        const char* hex = fd.cFileName + prefix.size();
        char* end = nullptr;
        unsigned long v = strtoul(hex, &end, 16);
        if (end != hex && (int64_t)v > best)
            best = (int64_t)v;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return (int32_t)best;
}

vpu::Result VerifySignedData(SetupContext& ctx, const std::string& data, const std::vector<uint8_t>& signature)
{
    vpu::Md5Digest digest = vpu::Md5Block(data.data(), data.size());
    return vpu::DsaVerifyDigest(digest, signature.data(), signature.size()) ? 0 : vpu::kInvalidSignature;
}

void UpdateSummary(SetupContext& ctx, vpu::Result result) { NotYetQuiet(ctx, "UpdateSummary"); }
void WriteSummaryFile(SetupContext& ctx) { NotYet(ctx, "WriteSummaryFile"); }
void SendStatistics(SetupContext& ctx, vpu::Result result) { NotYetQuiet(ctx, "SendStatistics"); }

}  // namespace orlin
