#include "pellow/published_run.h"

#include "vantry/command_line.h"
#include "vpu/path_join.h"
#include "vpu/result_codes.h"
#include "vpu/update_service_records.h"
#include "win32/product_key.h"
#include "win32/reg_key.h"
#include "win32/update_service.h"

namespace pellow {

std::string PublishedRunKey(const std::string& setupFolder)
{
    char text[256];
    GetPrivateProfileStringA("Info", "OemID", "", text, sizeof text, vpu::JoinPath(setupFolder, "setup.ini").c_str());
    // An id that the installer would refuse names no key of ours either.
    const std::string oem = vantry::IsPlainOemId(text) ? text : "";
    return win32::ProductKey(oem) + "\\" + win32::kUpdateServiceResultsKey;
}

bool ReadPublishedRun(HKEY root, const std::string& key, PublishedRun& out)
{
    win32::RegKey k;
    PublishedRun r;
    if (k.Open(root, key) != ERROR_SUCCESS || k.QueryDword("State", r.state) != ERROR_SUCCESS) return false;
    k.QueryDword("Reason", r.reason);
    k.QueryDword("PackagesResult", r.packagesResult);
    k.QueryDword("FilesResult", r.filesResult);
    k.QueryDword("RestartNeeded", r.restartNeeded);
    k.QueryDword("NewBuild", r.newBuild);
    k.QueryDword("ClientProcess", r.clientProcess);
    uint32_t number = 0;
    std::string time;
    k.QueryDword("RunNumber", number);
    k.QueryText("Time", time);
    r.stamp = std::to_string(number) + " " + time;
    out = r;
    return true;
}

bool PublishedRunFailed(const PublishedRun& run)
{
    if (run.state != vpu::StateDone) return true;
    return vpu::IsError(run.packagesResult) || (run.filesResult != 0 && vpu::IsError(run.filesResult));
}

}  // namespace pellow
