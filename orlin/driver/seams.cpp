// Bodies of the steps that other parts of the installer carry out. Steps whose pieces
// exist call them; the others log that they are not there yet.
#include <windows.h>
#include <objbase.h>

#include <cstdlib>

#include "orlin/driver/seams.h"

#include "orlin/config/run_steps.h"
#include "orlin/config/setup_context_win32.h"
#include "orlin/config/system_info.h"
#include "orlin/driver/push_request.h"
#include "orlin/net/http_client.h"
#include "orlin/net/server_list.h"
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

void RunSystemInformation(SetupContext& ctx)
{
    if (SetupContextWin32* win = dynamic_cast<SetupContextWin32*>(&ctx)) {
        SystemInformationStep(*win);
        return;
    }
    NotYetQuiet(ctx, "SystemInformation");
    CoInitialize(nullptr);
}

void UninitialiseCom() { CoUninitialize(); }

void StartUserInterface(SetupContext& ctx) { NotYetQuiet(ctx, "StartUserInterface"); }
void SetCaption(SetupContext& ctx) { NotYetQuiet(ctx, "SetCaption"); }
void EndUserInterface(SetupContext& ctx) { NotYetQuiet(ctx, "EndUserInterface"); }
vpu::Result ShowProxyPage(SetupContext& ctx) { return NotYet(ctx, "ShowProxyPage"); }
vpu::Result ShowSummaryDialog(SetupContext& ctx) { return NotYet(ctx, "ShowSummary"); }

void SelectOnlyPart(SetupContext& ctx, int part)
{
    if (PartManager* parts = ctx.Services().parts) {
        parts->partSelection.ClearAll();
        parts->partSelection.Set((uint32_t)part);
        return;
    }
    NotYetQuiet(ctx, "SelectOnlyPart");
}

void ClearComponentSelection(SetupContext& ctx)
{
    if (PartManager* parts = ctx.Services().parts)
        parts->componentSelection.ClearAll();
    else
        NotYetQuiet(ctx, "ClearComponentSelection");
}

void ComputeComponentAvailability(SetupContext& ctx)
{
    if (PartManager* parts = ctx.Services().parts)
        parts->UpdateComponentAvailability();
    else
        NotYetQuiet(ctx, "ComputeComponentAvailability");
}

void ComputeExistingFiles(SetupContext& ctx)
{
    if (PartManager* parts = ctx.Services().parts)
        parts->SetExistingFilesBitmap();
    else
        NotYetQuiet(ctx, "ComputeExistingFiles");
}

void SetDownloadFolder(SetupContext& ctx, const std::string& folder)
{
    if (PartManager* parts = ctx.Services().parts)
        parts->downloadFolder = folder;
    else
        NotYetQuiet(ctx, "SetDownloadFolder");
}

vpu::Result BuildPackageListSet(SetupContext& ctx) { return NotYet(ctx, "BuildPackageListSet"); }

vpu::Result SetUpSfxServer(SetupContext& ctx, const std::string& folder)
{
    ServerList* servers = ctx.Services().servers;
    if (!servers)
        return NotYet(ctx, "SetUpSfxServer");
    servers->SetPriorities("sfx");
    ServerEntry entry;
    entry.name = "tmp sfx storage";
    entry.url = folder;
    servers->AddServer(KindSfx, entry);
    if (!servers->SelectByPriority(false))
        return servers->LastError() ? servers->LastError() : vpu::kNoServer;
    return 0;
}

vpu::Result SetUpInternetServers(SetupContext& ctx, const std::string& definitionFile)
{
    ServerList* servers = ctx.Services().servers;
    if (!servers)
        return NotYet(ctx, "SetUpInternetServers");
    servers->SetDefinitionFile(KindMain, definitionFile);
    servers->Load("av_pda_palm");
    if (!servers->SelectByPriority(true))
        return servers->LastError() ? servers->LastError() : vpu::kNoServer;
    return 0;
}

// A short-lived client, so that the run's client keeps its settings and counters.
vpu::Result GetLocalHostInfo(SetupContext& ctx, std::string* dnsName, std::string* ip)
{
    HttpClient client(&ctx.Log());
    client.GetLocalHostInfo(*dnsName, *ip);
    return 0;
}

vpu::Result RunSetupProcess(SetupContext& ctx, uint32_t operation) { return NotYet(ctx, "SetupProcess::Do"); }
vpu::Result RunMaintenanceLoop(SetupContext& ctx, bool* chosen)
{
    *chosen = false;
    return NotYet(ctx, "MaintenanceLoop");
}

vpu::Result PreparePackages(SetupContext& ctx, bool fetch, bool takeLatest) { return NotYet(ctx, "PreparePackages"); }
int32_t HighestPackageVersion(SetupContext& ctx, const std::string& folder, const std::string& name)
{
    bool found = false;
    uint32_t best = 0;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(vpu::JoinPath(folder, name + "-*.vpu").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    do {
        uint32_t v;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ReadPackageFileVersion(fd.cFileName, name, &v) &&
            (!found || v > best)) {
            best = v;
            found = true;
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    // The 32 bits of the number; IsNewerThanLocal compares them unsigned.
    return found ? (int32_t)best : -1;
}

vpu::Result VerifySignedData(SetupContext& ctx, const std::string& data, const std::vector<uint8_t>& signature)
{
    vpu::Md5Digest digest = vpu::Md5Block(data.data(), data.size());
    return vpu::DsaVerifyDigest(digest, signature.data(), signature.size()) ? 0 : vpu::kInvalidSignature;
}

void UpdateSummary(SetupContext& ctx, vpu::Result result) { NotYetQuiet(ctx, "UpdateSummary"); }
vpu::Result WriteSummaryFile(SetupContext& ctx) { return NotYet(ctx, "WriteSummaryFile"); }
void SendStatistics(SetupContext& ctx, vpu::Result result) { NotYetQuiet(ctx, "SendStatistics"); }

vpu::Result CopyFileWithRetry(SetupContext& ctx, const std::string& from, const std::string& to)
{
    return NotYet(ctx, "CopyFileWithRetry");
}
bool IsReplacementPending(SetupContext& ctx, const std::string& path)
{
    NotYetQuiet(ctx, "IsReplacementPending");
    return false;
}
vpu::Result DeleteFileUnlessShared(SetupContext& ctx, const std::string& path, bool clearAttributes, bool onReboot,
                                   bool tryDirect)
{
    return NotYet(ctx, "DeleteFileUnlessShared");
}
vpu::Result CommitPendingReplacements(SetupContext& ctx, const std::vector<std::string>& keep)
{
    return NotYet(ctx, "CommitPendingReplacements");
}

vpu::Result StartProgram(SetupContext& ctx, const std::string& commandLine)
{
    if (orlin::StartProgram(commandLine, ctx.Log()))
        return 0;
    DWORD err = GetLastError();
    return err ? err : vpu::kNotSupported;
}

vpu::Result RestartWindows(SetupContext& ctx)
{
    SetupContextWin32* win = dynamic_cast<SetupContextWin32*>(&ctx);
    if (!win)
        return NotYet(ctx, "RestartWindows");
    RestartWindowsAtEnd(*win);
    return 0;
}

}  // namespace orlin
