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

std::string PublishedRunKey(const std::string& setupFolder)
{
    char text[256];
    GetPrivateProfileStringA("Info", "OemID", "", text, sizeof text, vpu::JoinPath(setupFolder, vpu::kSetupIniFile).c_str());
    // An id that the installer would refuse names no key of ours either.
    const std::string oem = vpu::IsPlainOemId(text) ? text : "";
    return installed::ProductKey(oem) + "\\" + installed::kUpdateServiceResultsKey;
}

bool ReadPublishedRun(HKEY root, const std::string& key, PublishedRun& out)
{
    win32::RegKey k;
    PublishedRun r;
    if (k.Open(root, key) != ERROR_SUCCESS || k.QueryDword(installed::results::kResultState, r.state) != ERROR_SUCCESS) return false;
    k.QueryDword(installed::results::kResultReason, r.reason);
    k.QueryDword(installed::results::kResultPackages, r.packagesResult);
    k.QueryDword(installed::results::kResultFiles, r.filesResult);
    k.QueryDword(installed::results::kResultRestartNeeded, r.restartNeeded);
    k.QueryDword(installed::results::kResultNewBuild, r.newBuild);
    k.QueryDword(installed::results::kResultClientProcess, r.clientProcess);
    k.QueryDword(installed::results::kResultVerb, r.verb);
    uint32_t number = 0;
    std::string time;
    k.QueryDword(installed::results::kResultRunNumber, number);
    k.QueryText(installed::results::kResultTime, time);
    r.stamp = std::to_string(number) + " " + time;
    out = r;
    return true;
}

vpu::Result WritePublishedRun(HKEY root, const std::string& key, const PublishedRun& run)
{
    win32::RegKey k;
    if (LONG rc = k.Create(root, key))
        return (vpu::Result)rc;
    k.SetDword(installed::results::kResultState, run.state);
    k.SetDword(installed::results::kResultReason, run.reason);
    k.SetDword(installed::results::kResultPackages, run.packagesResult);
    k.SetDword(installed::results::kResultFiles, run.filesResult);
    k.SetDword(installed::results::kResultRestartNeeded, run.restartNeeded);
    k.SetDword(installed::results::kResultNewBuild, run.newBuild);
    k.SetDword(installed::results::kResultVerb, run.verb);
    k.SetDword(installed::results::kResultClientProcess, run.clientProcess);
    // Trays that did not ask tell one run from the next by its number.
    uint32_t number = 0;
    k.QueryDword(installed::results::kResultRunNumber, number);
    k.SetDword(installed::results::kResultRunNumber, number + 1);
    SYSTEMTIME t;
    GetLocalTime(&t);
    char when[32];
    wsprintfA(when, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    k.SetText(installed::results::kResultTime, when);
    return vpu::kOk;
}

bool PublishedRunFailed(const PublishedRun& run)
{
    if (run.state != vpu::StateDone) return true;
    return vpu::IsError(run.packagesResult) || (run.filesResult != 0 && vpu::IsError(run.filesResult));
}

}  // namespace installed
