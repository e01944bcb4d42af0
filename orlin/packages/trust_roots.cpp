// The walks of the roots of trust: the kept ones at the start of a run, the server's at the
// start of every update, a setup program's before it installs.
#include "orlin/packages/trust_roots.h"

#include <windows.h>

#include <ctime>
#include <vector>

#include "orlin/config/profile_file.h"
#include "orlin/fs/file_util.h"
#include "orlin/net/downloader.h"
#include "vpu/file_stream.h"
#include "vpu/md5.h"
#include "vpu/path_join.h"

namespace orlin {

namespace {

// One byte past the bound is enough for the check to refuse it as too large.
bool ReadSmallFile(const std::string& path, std::vector<uint8_t>& data)
{
    return vpu::ReadFileBytes(path, (int64_t)vpu::kRootSizeLimit, data, true);
}

std::string DateText(uint64_t seconds)
{
    time_t t = (time_t)seconds;
    struct tm* u = gmtime(&t);
    char text[32] = "?";
    if (u)
        strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", u);
    return text;
}

void KeepOne(uint32_t version, const std::vector<uint8_t>& bytes, const std::string& folder, vpu::SetupLog& log)
{
    std::string path = vpu::JoinPath(folder, vpu::RootFileName(version));
    MakeFolders(folder);
    uint32_t e = WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    if (e)
        log.AddFormat(vpu::LogMinimal, vpu::LogPackage, "ERROR: cannot keep %s, error 0x%08X", path.c_str(), (unsigned)e);
    else
        log.AddFormat(vpu::LogMinimal, vpu::LogPackage, "Root of trust %u kept in %s", (unsigned)version,
                      folder.c_str());
}

// Keeps each root taken in the setup folder (or, before there is one, for later), then
// records the newest version.
void KeepTaken(const vpu::RootWalk& walk, RootStore& store, vpu::SetupLog& log)
{
    uint32_t version = walk.newest.version - (uint32_t)walk.taken.size();
    for (const std::vector<uint8_t>& bytes : walk.taken) {
        version++;
        log.AddFormat(vpu::LogMinimal, vpu::LogPackage, "Root of trust %u taken", (unsigned)version);
        if (store.setupFolder.empty())
            store.pending.push_back(std::make_pair(version, bytes));
        else
            KeepOne(version, bytes, store.setupFolder, log);
    }
    if (!walk.taken.empty() && walk.newest.version > store.recordedVersion && store.record &&
        !store.setupFolder.empty()) {
        store.record(walk.newest.version);
        store.recordedVersion = walk.newest.version;
    }
}

void LogStop(const vpu::RootWalk& walk, const char* where, vpu::SetupLog& log)
{
    if (walk.stop == vpu::WalkRefused)
        log.AddFormat(vpu::LogMinimal, vpu::LogPackage, "ERROR: %s %s refused: %s; staying at root %u", where,
                      vpu::RootFileName(walk.refusedVersion).c_str(), vpu::RootRefusalText(walk.refusal),
                      (unsigned)walk.newest.version);
    else if (walk.stop == vpu::WalkStepLimit)
        log.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                      "Root of trust walk stopped at root %u after %d steps; the next run goes on", (unsigned)walk.newest.version,
                      vpu::kRootStepsPerRun);
}

}  // namespace

vpu::Result LoadKeptRoots(RootStore& store, vpu::SetupLog& log)
{
    // Kept roots are checked again from the built-in root: what the folder holds is never
    // taken on trust, and no step limit applies to what was already walked.
    if (store.setupFolder.empty())
        return 0;
    vpu::RootWalk walk = vpu::WalkRoots(vpu::BuiltInRoot(), [&](uint32_t version, std::vector<uint8_t>& bytes) {
        return ReadSmallFile(vpu::JoinPath(store.setupFolder, vpu::RootFileName(version)), bytes);
    }, 0x7FFFFFFF);
    LogStop(walk, "kept", log);
    vpu::SetActiveRoot(walk.newest);
    if (walk.newest.version < store.recordedVersion) {
        log.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                      "ERROR: root of trust %u was taken here, but the setup folder holds only up to root %u; "
                      "nothing is installed",
                      (unsigned)store.recordedVersion, (unsigned)walk.newest.version);
        return vpu::kInvalidSignature;
    }
    if (walk.newest.version > 1)
        log.AddFormat(vpu::LogVerbose, vpu::LogPackage, "Root of trust %u", (unsigned)walk.newest.version);
    return 0;
}

vpu::Result WalkServerRoots(Downloader& downloader, RootStore& store, uint64_t now, vpu::SetupLog& log)
{
    const std::string temp = TempFilePath(store.tempFolder, "root.tmp");
    vpu::RootWalk walk = vpu::WalkRoots(vpu::ActiveRoot(), [&](uint32_t version, std::vector<uint8_t>& bytes) {
        ServerList& servers = downloader.Servers();
        if (!servers.HasCurrent())
            return false;
        // One try: the next root is missing on almost every update, and that ends the walk.
        vpu::Result r = downloader.Client().FetchFile(temp, servers.BuildUrl(vpu::RootFileName(version)), -1);
        bool got = r == 0 && ReadSmallFile(temp, bytes);
        DeleteFileA(temp.c_str());
        if (r != 0 && r != vpu::kErrFileNotFound && r != vpu::kHttpError)
            log.AddFormat(vpu::LogVerbose, vpu::LogPackage, "%s not fetched, error 0x%08X",
                          vpu::RootFileName(version).c_str(), (unsigned)r);
        return got;
    });
    LogStop(walk, "the server's", log);
    KeepTaken(walk, store, log);
    vpu::SetActiveRoot(walk.newest);
    const vpu::TrustRoot& newest = vpu::ActiveRoot();
    if (!vpu::RootFresh(newest, now)) {
        log.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                      "ERROR: root of trust %u expired on %s and the server offers no newer one; nothing is "
                      "installed, the installed product is kept",
                      (unsigned)newest.version, DateText(newest.expires).c_str());
        return vpu::kTrustExpired;
    }
    return 0;
}

vpu::Result CheckServerTimestamp(Downloader& downloader, const RootStore& store, const std::string& definition,
                                 uint64_t now, vpu::SetupLog& log)
{
    const vpu::TrustRoot& root = vpu::ActiveRoot();
    if (root.timestampKeys.empty())
        return 0;
    const std::string temp = TempFilePath(store.tempFolder, "timestamp.tmp");
    std::vector<uint8_t> bytes;
    ServerList& servers = downloader.Servers();
    vpu::Result r = servers.HasCurrent() ? downloader.Client().FetchFile(temp, servers.BuildUrl("timestamp.vpu"), -1)
                                         : vpu::kNoServer;
    bool got = r == 0 && ReadSmallFile(temp, bytes);
    DeleteFileA(temp.c_str());
    if (got && vpu::CheckTimestamp(root, bytes.data(), bytes.size(), vpu::Md5FileRange(definition, 0, 0), now))
        return 0;
    log.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                  "ERROR: root of trust %u names a timestamp key, and the server's timestamp.vpu is %s; nothing is "
                  "installed, the installed product is kept",
                  (unsigned)root.version, got ? "not signed by it, expired or not for this definition" : "missing");
    return vpu::kTrustExpired;
}

vpu::Result WalkFolderRoots(const std::string& folder, RootStore& store, vpu::SetupLog& log)
{
    vpu::RootWalk walk = vpu::WalkRoots(vpu::ActiveRoot(), [&](uint32_t version, std::vector<uint8_t>& bytes) {
        return ReadSmallFile(vpu::JoinPath(folder, vpu::RootFileName(version)), bytes);
    });
    LogStop(walk, "the setup program's", log);
    KeepTaken(walk, store, log);
    vpu::SetActiveRoot(walk.newest);
    return 0;
}

void KeepPendingRoots(RootStore& store, const std::string& setupFolder, vpu::SetupLog& log)
{
    if (store.pending.empty())
        return;
    for (const auto& root : store.pending)
        KeepOne(root.first, root.second, setupFolder, log);
    uint32_t newest = store.pending.back().first;
    store.pending.clear();
    store.setupFolder = setupFolder;
    if (newest > store.recordedVersion && store.record) {
        store.record(newest);
        store.recordedVersion = newest;
    }
}

}  // namespace orlin
