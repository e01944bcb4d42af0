// The product definition and the part files: fetching them into the download folder,
// loading them, and the sequence every planning caller runs first.
#include <windows.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "orlin/config/file_name_part.h"
#include "orlin/config/operations.h"
#include "orlin/config/setup_context.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/file_util.h"
#include "orlin/net/downloader.h"
#include "orlin/packages/part_manager.h"
#include "orlin/packages/part_names.h"
#include "orlin/packages/part_types.h"
#include "orlin/res/resource.h"
#include "orlin/net/progress_reporter.h"
#include "vpu/chunk_sequence.h"
#include "vpu/definition_records.h"
#include "vpu/full_package.h"
#include "vpu/path_join.h"
#include "vpu/product_code.h"
#include "vpu/product_files.h"
#include "vpu/signature.h"
#include "win32/last_error.h"

namespace orlin {

namespace {

const char kProductDefinition[] = "prod-av_pda_palm.vpu";

}  // namespace

void PartManager::BindEngine(Downloader& downloader, FileOps& files, ProgressReporter& progress)
{
    downloader_ = &downloader;
    files_ = &files;
    progress_ = &progress;
}

vpu::Result PartManager::FetchDefinitionFiles()
{
    vpu::Result rc = downloader_->GetNewerStampedFile(vpu::JoinPath(downloadFolder, vpu::kServerListFile), vpu::kServerListFile,
                                                      vpu::SignatureBinary);
    if (rc != 0) {
        log_.AddFormat(vpu::LogMinimal, vpu::LogPackage, "Tried to download servers.def but failed with error 0x%08X.",
                       (unsigned)rc);
        return rc;
    }
    ServerList& servers = downloader_->Servers();
    if (servers.CurrentKind() == KindMirror) {
        rc = downloader_->GetNewerStampedFile(vpu::JoinPath(downloadFolder, vpu::kMirrorListFile),
                                              vpu::kMirrorListFile, vpu::SignatureDigest);
        if (rc != 0)
            log_.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                           "Tried to download servers_mirror.def, failed with error 0x%08X, but decided to live with that.",
                           (unsigned)rc);
    }
    if (context_->installSource == SourceInet) {
        servers.Load(vpu::kProductCode);
        if (!servers.SelectByPriority(false))
            return servers.LastError() ? servers.LastError() : vpu::kNoServer;
    }
    // The roots of trust first: the definition and all that follows is checked against the
    // newest, and nothing is installed under one that has expired.
    rc = WalkServerRoots(*downloader_, trustRoots, (uint64_t)time(nullptr), log_);
    if (rc != 0)
        return rc;
    // Never an older definition than the one the product was installed or updated with,
    // judged by what its signature covers.
    const std::string stored = vpu::JoinPath(downloadFolder, kProductDefinition);
    // A root that names a timestamp key takes only a definition that a current timestamp
    // names, checked before the definition replaces the one here.
    const uint64_t now = (uint64_t)time(nullptr);
    bool stampChecked = false;
    rc = downloader_->GetNewerStampedFile(stored, kProductDefinition, vpu::SignatureSigned,
                                          [&](const std::string& fetched) {
                                              vpu::Result r = AcceptDefinition(fetched, stored);
                                              stampChecked = true;
                                              return r != 0 ? r
                                                            : CheckServerTimestamp(*downloader_, trustRoots, fetched,
                                                                                   now, log_);
                                          });
    if (rc != 0) {
        log_.AddFormat(vpu::LogMinimal, vpu::LogPackage, "Tried to download prod-av_pda_palm.vpu but failed with error 0x%08X",
                       (unsigned)rc);
        return rc;
    }
    if (!stampChecked) {
        rc = CheckServerTimestamp(*downloader_, trustRoots, stored, now, log_);
        if (rc != 0)
            return rc;
    }
    context_->lastCheckTime = (uint32_t)time(nullptr);
    return 0;
}

// The parts a definition file lists; false when it does not load.
static bool DefinitionParts(const std::string& path, std::vector<vpu::PartRecord>& parts)
{
    std::vector<uint8_t> content;
    return vpu::LoadFullPackage(path, content) && vpu::ReadPartRecords(content.data(), (uint32_t)content.size(), parts);
}

vpu::Result PartManager::AcceptDefinition(const std::string& fetched, const std::string& stored)
{
    std::vector<vpu::PartRecord> offered, known;
    if (!DefinitionParts(fetched, offered))
        return 0;  // the load that follows reports it
    // A stored definition that no longer loads says nothing; the installed versions still do.
    if (!DefinitionParts(stored, known))
        known.clear();
    for (int t = 0; t < kPartSlotCount; t++) {
        const Part* part = Slot(t);
        if (!part || part->installedVersion == -1)
            continue;
        vpu::PartRecord installed;
        installed.type = PartTypeName(t);
        installed.name = part->installedName;
        installed.version = (uint32_t)part->installedVersion;
        known.push_back(installed);
    }
    const vpu::PartRecord* than = nullptr;
    const vpu::PartRecord* older = vpu::FirstOlderPart(offered, known, &than);
    if (!older)
        return 0;
    log_.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                   "ERROR: %s of the server lists part %s-%x (time %u), older than %s-%x (time %u) here; refused, "
                   "the definition here is kept",
                   kProductDefinition, older->name.c_str(), (unsigned)older->version, (unsigned)older->fileTime,
                   than->name.c_str(), (unsigned)than->version, (unsigned)than->fileTime);
    return vpu::kOlderVersion;
}

vpu::Result PartManager::LoadProductDefinition()
{
    definitionLoaded = false;
    const std::string path = vpu::JoinPath(downloadFolder, kProductDefinition);
    log_.AddFormat(vpu::LogMinimal, vpu::LogPackage, "Load %s", path.c_str());
    std::vector<uint8_t> content;
    if (!vpu::VerifyFile(path, nullptr, vpu::SignatureSigned, (uint8_t)vpu::RoleDefinition) ||
        !vpu::LoadFullPackage(path, content)) {
        log_.Add(vpu::LogMinimal, vpu::LogPackage, "ERROR: Unable to load prod-av_pda_palm.vpu");
        return vpu::kBrokenPackage;
    }
    bool ok = vpu::WalkChunks(content.data(), (uint32_t)content.size(),
                              [&](uint32_t tag, const uint8_t* data, uint32_t length, vpu::MemoryStream&) {
                                  if (tag == vpu::ChunkTag("FORB")) {
                                      if (vpu::ForbidsBuild(data, length, (uint32_t)kInstallerBuild))
                                          currentBuildForbidden = true;
                                  } else if (tag == vpu::ChunkTag("PART")) {
                                      return LatestPartInfo(data, length) == 0;
                                  }
                                  return true;
                              });
    if (!ok)
        return vpu::kBrokenPackage;
    definitionLoaded = true;
    return 0;
}

vpu::Result PartManager::LatestPartInfo(const uint8_t* data, uint32_t length)
{
    vpu::PartRecord record;
    std::string typeRead;
    vpu::Result result = vpu::ReadPartRecord(data, length, record, &typeRead);
    // A type this edition does not carry changes nothing, whatever its numbers say.
    if (!typeRead.empty() && !Slot(PartTypeFromName(typeRead.c_str())))
        return 0;
    if (result != 0)
        return result;
    const std::string& name = record.name;
    const std::string& type = record.type;
    const uint32_t version = record.version;
    Part* part = Slot(PartTypeFromName(type.c_str()));
    // The name becomes part of the part file's name in the download folder.
    if (!AcceptDownloadedName(log_, "LatestPartInfo", "part name", name))
        return vpu::kBrokenPackage;
    part->latestVersion = (int32_t)version;
    part->latestName = name;
    part->latestLength = record.fileLength;
    part->latestTime = record.fileTime;
    memcpy(part->latestSignature, record.signature, sizeof record.signature);
    log_.AddFormat(vpu::LogVerbose, vpu::LogPackage, "LatestPartInfo: %s = %s-%x", type.c_str(), name.c_str(),
                   (unsigned)version);
    return 0;
}

vpu::Result PartManager::FetchPartFiles()
{
    if (!definitionLoaded)
        return vpu::kBrokenPackage;
    for (int t = 0; t < kPartSlotCount; t++) {
        Part* part = Slot(t);
        if (!part)
            continue;
        if (!partSelection.Test(t) && IsPartFileValid(*part))
            continue;
        partSelection.Set(t);
        // Refused before anything is fetched, so the part file here stays as it is.
        if (part->installedVersion != -1 && part->latestVersion < part->installedVersion &&
            part->latestName == part->installedName) {
            log_.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                           "ERROR: Part %s-%x of the server is older than the installed %s-%x; refused",
                           part->latestName.c_str(), (unsigned)part->latestVersion, part->installedName.c_str(),
                           (unsigned)part->installedVersion);
            return vpu::kOlderVersion;
        }
        const std::string name = LatestPartFileName(*part);
        vpu::Result rc = downloader_->GetExpectedFile(vpu::JoinPath(downloadFolder, name), name,
                                                      (int32_t)part->latestLength, part->latestSignature,
                                                      vpu::SignatureSigned);
        if (rc != 0)
            return rc;
        if (part->latestVersion != part->installedVersion)
            SetLatestAsInstalled(*part);
        RemoveObsoletePackages("part-" + part->installedName, (uint32_t)part->installedVersion);
    }
    return 0;
}

void PartManager::SetSelectedPartsInstalled()
{
    for (int t = 0; t < kPartSlotCount; t++) {
        Part* part = Slot(t);
        if (part && partSelection.Test(t))
            SetLatestAsInstalled(*part);
    }
}

vpu::Result PartManager::LoadAllPartsVpus()
{
    ClearPackageInfos();
    for (int t = 0; t < kPartSlotCount; t++) {
        Part* part = Slot(t);
        if (!part)
            continue;
        const std::string name = InstalledPartFileName(*part);
        std::vector<uint8_t> content;
        if (!vpu::LoadFullPackage(vpu::JoinPath(downloadFolder, name), content)) {
            log_.AddFormat(vpu::LogMinimal, vpu::LogPackage, "ERROR: Unable to load '%s'", name.c_str());
            return vpu::kBrokenPackage;
        }
        bool ok = vpu::WalkChunks(content.data(), (uint32_t)content.size(),
                                  [&](uint32_t tag, const uint8_t* data, uint32_t length, vpu::MemoryStream&) {
                                      if (tag != vpu::ChunkTag("PKG2") && tag != vpu::ChunkTag("PACK"))
                                          return true;
                                      return LoadPackageRecord(data, length);
                                  });
        if (!ok)
            return vpu::kBrokenPackage;
    }
    for (int p = 0; p < kPackageCount; p++) {
        if (!Info(p)) {
            log_.AddFormat(vpu::LogVerbose, vpu::LogPackage, "ERROR: Package '%s' did not load!", kPackageTable[p].name);
            return vpu::kBrokenPackage;
        }
    }
    return 0;
}

bool PartManager::LoadPackageRecord(const uint8_t* data, uint32_t length)
{
    vpu::PackageRecord record;
    if (!vpu::ReadPackageRecord(data, length, record))
        return false;
    const std::string& name = record.name;
    std::unique_ptr<PackageInfo> info(new PackageInfo);
    static_assert(sizeof info->signature == sizeof record.signature, "package signature length");
    memcpy(info->signature, record.signature, sizeof record.signature);
    for (const vpu::PackageVersion& v : record.versions) {
        Subversion s;
        s.version = v.version;
        s.size = v.size;
        info->subversions.push_back(s);
    }
    int p = FindPackage(name);
    if (p < 0)
        return true;  // a package this installer does not know
    info->packageIndex = p;
    log_.AddFormat(vpu::LogDebug, vpu::LogPackage, "Loaded pkg info '%s', containing %d subversions", name.c_str(),
                   (int)info->subversions.size());
    SetInfo(p, std::move(info));
    return true;
}

vpu::Result PartManager::PreparePackages(bool fetch, bool takeLatest)
{
    vpu::Result rc = 0;
    if (fetch) {
        // The heading is set first so that the page opens with it; a new installation
        // fetches as the first step of installing.
        progress_->SetHeading(context_->installed ? IDS_PROGRESS_DOWNLOAD : IDS_PROGRESS_INSTALL);
        progress_->Start();
        rc = FetchDefinitionFiles();
    }
    if (rc == 0)
        rc = LoadProductDefinition();
    if (rc == 0) {
        if (fetch)
            rc = FetchPartFiles();
        else if (takeLatest)
            SetSelectedPartsInstalled();
    }
    if (fetch)
        progress_->End(false);
    if (rc != 0)
        return rc;
    rc = LoadAllPartsVpus();
    if (rc != 0) {
        log_.AddFormat(vpu::LogDebug, vpu::LogPackage, "ERROR:LoadAllPartsVpus, code:0x%08X", (unsigned)rc);
        return rc;
    }
    // An update also repairs program files that are missing or changed.
    if (!partSelection.Test(PartProgram) && context_->operation != OpInstall && context_->installSource != SourceSfx &&
        !FileExists(RebootMarkerPath())) {
        vpu::BitSet program(kPartSlotCount);
        program.Set(PartProgram);
        uint32_t what = kSizeInstall | (context_->operation == OpGetPackages ? kSizeDownload : 0);
        if (DownloadSize(what, program, componentSelection) != 0)
            partSelection.Set(PartProgram);
    }
    return 0;
}

std::string PartManager::RebootMarkerPath() const
{
    return context_->ExpandPath("%SETUPPATH%", ("reboot" + context_->oemId + ".txt").c_str());
}

vpu::Result PartManager::CopyDefinitionFiles()
{
    if (context_->operation != OpInstall)
        return 0;
    const std::string setup = context_->ExpandPath("%SETUPPATH%");
    std::vector<std::string> names = {kProductDefinition};
    for (int t = 0; t < kPartSlotCount; t++)
        if (const Part* part = Slot(t))
            names.push_back(InstalledPartFileName(*part));
    names.push_back(vpu::kServerListFile);
    for (const std::string& name : names) {
        if (!CopyFileA(vpu::JoinPath(downloadFolder, name).c_str(), vpu::JoinPath(setup, name).c_str(), FALSE))
            return win32::LastError();
    }
    CopyFileA(vpu::JoinPath(downloadFolder, vpu::kMirrorListFile).c_str(),
              vpu::JoinPath(setup, vpu::kMirrorListFile).c_str(), FALSE);
    for (int p = kPackageVantry; p <= kPackageOrlin; p++) {
        const PackageInfo* info = Info(p);
        if (!info || info->subversions.empty())
            return vpu::kBrokenPackage;
        if (context_->installSource == SourceSfx) {
            const std::string name = PackageFileName(kPackageTable[p].name, info->subversions[0].version);
            if (!CopyFileA(vpu::JoinPath(downloadFolder, name).c_str(), vpu::JoinPath(setup, name).c_str(), FALSE))
                return win32::LastError();
        }
    }
    return 0;
}

uint32_t PartManager::DefinitionTime() const
{
    int64_t seconds = 0;
    if (!FileUnixTime(vpu::JoinPath(downloadFolder, kProductDefinition), seconds) || seconds < 0)
        return 0;
    return (uint32_t)seconds;
}

}  // namespace orlin
