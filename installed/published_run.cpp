#include "installed/published_run.h"

#include "installed/product_key.h"
#include "installed/update_service.h"
#include "vpu/oem_id.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/result_codes.h"
#include "vpu/update_service_records.h"
#include "win32/reg_key.h"

namespace installed {

namespace {

// The values a run is published in besides its number and time, read and written alike.
const struct {
    const char* name;
    uint32_t PublishedRun::*field;
} kValues[] = {
    {results::kResultState, &PublishedRun::state},
    {results::kResultReason, &PublishedRun::reason},
    {results::kResultPackages, &PublishedRun::packagesResult},
    {results::kResultFiles, &PublishedRun::filesResult},
    {results::kResultRestartNeeded, &PublishedRun::restartNeeded},
    {results::kResultNewBuild, &PublishedRun::newBuild},
    {results::kResultVerb, &PublishedRun::verb},
    {results::kResultClientProcess, &PublishedRun::clientProcess},
};

}  // namespace

std::string PublishedRunKey(const std::string& setupFolder)
{
    char text[256];
    GetPrivateProfileStringA("Info", "OemID", "", text, sizeof text, vpu::JoinPath(setupFolder, vpu::kSetupIniFile).c_str());
    // An id that the installer would refuse names no key of ours either.
    const std::string oem = vpu::IsPlainOemId(text) ? text : "";
    return ProductKey(oem) + "\\" + kUpdateServiceResultsKey;
}

bool ReadPublishedRun(HKEY root, const std::string& key, PublishedRun& out)
{
    win32::RegKey k;
    PublishedRun r;
    // No state, no published run.
    if (k.Open(root, key) != ERROR_SUCCESS || k.QueryDword(results::kResultState, r.state) != ERROR_SUCCESS)
        return false;
    for (const auto& v : kValues)
        k.QueryDword(v.name, r.*v.field);
    uint32_t number = 0;
    std::string time;
    k.QueryDword(results::kResultRunNumber, number);
    k.QueryText(results::kResultTime, time);
    r.stamp = std::to_string(number) + " " + time;
    out = r;
    return true;
}

vpu::Result WritePublishedRun(HKEY root, const std::string& key, const PublishedRun& run)
{
    win32::RegKey k;
    if (LONG rc = k.Create(root, key))
        return (vpu::Result)rc;
    for (const auto& v : kValues)
        k.SetDword(v.name, run.*v.field);
    // Trays that did not ask tell one run from the next by its number.
    uint32_t number = 0;
    k.QueryDword(results::kResultRunNumber, number);
    k.SetDword(results::kResultRunNumber, number + 1);
    SYSTEMTIME t;
    GetLocalTime(&t);
    char when[32];
    wsprintfA(when, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    k.SetText(results::kResultTime, when);
    return vpu::kOk;
}

bool PublishedRunFailed(const PublishedRun& run)
{
    if (run.state != vpu::StateDone) return true;
    return vpu::IsError(run.packagesResult) || (run.filesResult != 0 && vpu::IsError(run.filesResult));
}

}  // namespace installed
