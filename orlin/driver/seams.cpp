// Bodies of the steps that other parts of the installer carry out. Steps whose pieces
// exist call them; the others log that they are not there yet.
#include <windows.h>

#include "orlin/driver/seams.h"

#include "orlin/config/setup_context.h"
#include "orlin/config/system_info.h"
#include "orlin/driver/statistics.h"
#include "orlin/driver/summary.h"
#include "orlin/packages/part_manager.h"
#include "orlin/ui/page_frame.h"
#include "orlin/ui/proxy_page.h"
#include "orlin/ui/summary_dialog.h"
#include "orlin/ui/ui_state.h"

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

void StartUserInterface(SetupContext& ctx) { StartUi(ctx); }
void SetCaption(SetupContext& ctx) { SetUiCaption(ctx); }
void EndUserInterface(SetupContext& ctx) { EndUi(ctx); }

vpu::Result ShowProxyPage(SetupContext& ctx)
{
    HttpClient* http = ctx.Services().http;
    if (!http) return NotYet(ctx, "ShowProxyPage");
    return ShowProxyPage(ctx, *http, false) == kAnswerCancel ? vpu::kErrCancelled : 0;
}

vpu::Result ShowSummaryDialog(SetupContext& ctx)
{
    ShowSummary(ctx);
    return 0;
}

void SelectOnlyPart(SetupContext& ctx, int part)
{
    if (PartManager* parts = ctx.Services().parts) {
        parts->partSelection.ClearAll();
        parts->partSelection.Set((uint32_t)part);
        return;
    }
    NotYetQuiet(ctx, "SelectOnlyPart");
}


void UpdateSummary(SetupContext& ctx, vpu::Result result)
{
    const ContextServices& s = ctx.Services();
    if (!s.http || !s.servers || !s.parts)
        return NotYetQuiet(ctx, "UpdateSummary");
    UpdateRunSummary(ctx, *s.http, *s.servers, *s.parts, result);
}

vpu::Result WriteSummaryFile(SetupContext& ctx)
{
    if (PartManager* parts = ctx.Services().parts)
        return WriteSummaryText(ctx, *parts, ctx.Log());
    return NotYet(ctx, "WriteSummaryFile");
}

void SendStatistics(SetupContext& ctx, vpu::Result result)
{
    const ContextServices& s = ctx.Services();
    if (!s.http || !s.servers || !s.parts)
        return NotYetQuiet(ctx, "SendStatistics");
    SendRunStatistics(ctx, SystemInfo::Query(), *s.http, *s.servers, *s.parts, ctx.Log(), result);
}

}  // namespace orlin
