#include "installed/published_run.h"

#include "vpu/oem_id.h"
#include "vpu/path_join.h"
#include "vpu/product_files.h"
#include "vpu/result_codes.h"
#include "vpu/update_service_records.h"
#include "win32/product_key.h"
#include "win32/reg_key.h"
#include "win32/update_service.h"

namespace installed {

std::string PublishedRunKey(const std::string& setupFolder)
{
    char text[256];
    GetPrivateProfileStringA("Info", "OemID", "", text, sizeof text, vpu::JoinPath(setupFolder, vpu::kSetupIniFile).c_str());
    // An id that the installer would refuse names no key of ours either.
    const std::string oem = vpu::IsPlainOemId(text) ? text : "";
    return win32::ProductKey(oem) + "\\" + win32::kUpdateServiceResultsKey;
}

bool ReadPublishedRun(HKEY root, const std::string& key, PublishedRun& out)
{
    win32::RegKey k;
    PublishedRun r;
    if (k.Open(root, key) != ERROR_SUCCESS || k.QueryDword(win32::results::kResultState, r.state) != ERROR_SUCCESS) return false;
    k.QueryDword(win32::results::kResultReason, r.reason);
    k.QueryDword(win32::results::kResultPackages, r.packagesResult);
    k.QueryDword(win32::results::kResultFiles, r.filesResult);
    k.QueryDword(win32::results::kResultRestartNeeded, r.restartNeeded);
    k.QueryDword(win32::results::kResultNewBuild, r.newBuild);
    k.QueryDword(win32::results::kResultClientProcess, r.clientProcess);
    k.QueryDword(win32::results::kResultVerb, r.verb);
    uint32_t number = 0;
    std::string time;
    k.QueryDword(win32::results::kResultRunNumber, number);
    k.QueryText(win32::results::kResultTime, time);
    r.stamp = std::to_string(number) + " " + time;
    out = r;
    return true;
}

LONG WritePublishedRun(HKEY root, const std::string& key, const PublishedRun& run)
{
    win32::RegKey k;
    if (LONG rc = k.Create(root, key))
        return rc;
    k.SetDword(win32::results::kResultState, run.state);
    k.SetDword(win32::results::kResultReason, run.reason);
    k.SetDword(win32::results::kResultPackages, run.packagesResult);
    k.SetDword(win32::results::kResultFiles, run.filesResult);
    k.SetDword(win32::results::kResultRestartNeeded, run.restartNeeded);
    k.SetDword(win32::results::kResultNewBuild, run.newBuild);
    k.SetDword(win32::results::kResultVerb, run.verb);
    k.SetDword(win32::results::kResultClientProcess, run.clientProcess);
    // Trays that did not ask tell one run from the next by its number.
    uint32_t number = 0;
    k.QueryDword(win32::results::kResultRunNumber, number);
    k.SetDword(win32::results::kResultRunNumber, number + 1);
    SYSTEMTIME t;
    GetLocalTime(&t);
    char when[32];
    wsprintfA(when, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    k.SetText(win32::results::kResultTime, when);
    return ERROR_SUCCESS;
}

bool PublishedRunFailed(const PublishedRun& run)
{
    if (run.state != vpu::StateDone) return true;
    return vpu::IsError(run.packagesResult) || (run.filesResult != 0 && vpu::IsError(run.filesResult));
}

}  // namespace installed
