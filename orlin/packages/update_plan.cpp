// The update plan: per package, nothing to fetch, a chain of differences from an older
// full package in the setup folder, or the newest full package.
#include <windows.h>

#include "orlin/config/setup_context.h"
#include "orlin/fs/file_ops.h"
#include "orlin/fs/file_util.h"
#include "orlin/packages/part_manager.h"
#include "orlin/packages/part_names.h"
#include "vpu/path_join.h"
#include "vpu/signature.h"

namespace orlin {

bool PartManager::IsFullOkay(int package)
{
    const PackageInfo* info = Info(package);
    if (!info || info->subversions.empty())
        return false;
    const std::string name = PackageFileName(kPackageTable[package].name, info->subversions[0].version);
    const std::string path = context_->ExpandPath("%SETUPPATH%", name.c_str());
    // The payload given is the part file's SIGF: the file must carry exactly that signature.
    bool ok = FileExists(path) && vpu::VerifyFile(path, info->signature, vpu::SignatureSigned);
    log_.AddFormat(vpu::LogVerbose, vpu::LogPackage, ok ? "IsFullOkay: %s - is okay" : "IsFullOkay: %s - not okay",
                   name.c_str());
    return ok;
}

// A self-extracting setup carries the installer's package it was made with: when that is
// the package the part file names, the copy in the setup's storage takes the place of a
// fetch. The copy is checked against the part file like a fetched one; one that does not
// match is deleted and the package is fetched as usual.
bool PartManager::TakeCarriedPackage(int package)
{
    const PackageInfo* info = Info(package);
    if (context_->setupStorage.empty() || context_->installSource != SourceInet || !info ||
        info->subversions.empty() || IsFullOkay(package))
        return false;
    const std::string name = PackageFileName(kPackageTable[package].name, info->subversions[0].version);
    const std::string carried = vpu::JoinPath(context_->setupStorage, name);
    if (!FileExists(carried))
        return false;
    const std::string path = context_->ExpandPath("%SETUPPATH%", name.c_str());
    const uint32_t rc = CopyFileIntoPlace(carried, path);
    if (rc == 0 && IsFullOkay(package)) {
        log_.AddFormat(vpu::LogNormal, vpu::LogPackage, "Package %s taken from the setup's storage %s", name.c_str(),
                       context_->setupStorage.c_str());
        return true;
    }
    DeleteFileA(path.c_str());
    if (rc != 0)
        log_.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                       "ERROR: The setup's %s could not be copied (0x%08x); it is fetched", carried.c_str(),
                       (unsigned)rc);
    else
        log_.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                       "ERROR: The setup's %s does not match its part file; it is fetched", carried.c_str());
    return false;
}

void PartManager::SetDownloadBits(int package, bool differencesAllowed)
{
    PackageInfo* info = Info(package);
    if (!info)
        return;
    std::vector<Subversion>& subs = info->subversions;
    for (Subversion& s : subs)
        s.download = false;
    if (subs.empty() || IsFullOkay(package))
        return;
    const char* name = kPackageTable[package].name;
    if (differencesAllowed) {
        for (size_t k = 1; k < subs.size(); k++) {
            const std::string path =
                context_->ExpandPath("%SETUPPATH%", PackageFileName(name, subs[k].version).c_str());
            if (!FileExists(path))
                continue;
            if (!vpu::VerifyFile(path, nullptr, vpu::SignatureSigned)) {
                log_.AddFormat(vpu::LogDebug, vpu::LogPackage, "SetDownloadBits: %s exists, but is invalid!",
                               path.c_str());
                break;
            }
            log_.AddFormat(vpu::LogDebug, vpu::LogPackage, "SetDownloadBits: %s setting %d diffs to process", name,
                           (int)k);
            for (size_t i = 1; i <= k; i++)
                subs[i].download = true;
            return;
        }
    }
    subs[0].download = !IsFullOkay(package);
    log_.AddFormat(vpu::LogDebug, vpu::LogPackage, "Full of package %s was set to %d", name, subs[0].download ? 1 : 0);
}

void PartManager::PlanPackages(const vpu::BitSet& parts, const vpu::BitSet& components)
{
    packageSelection.ClearAll();
    for (int t = 0; t < kPartSlotCount; t++) {
        const Part* part = Slot(t);
        if (!part || !parts.Test(t))
            continue;
        if (t == PartProgram) {
            vpu::BitSet files(kFileCount);
            FilesOfComponents(files, components);
            FilterOutExistingFiles(log_, files, existingFiles);
            PackagesOfFiles(packageSelection, files);
        } else if (t != PartNews) {
            for (int p = part->firstPackage; p < part->firstPackage + part->packageCount; p++)
                packageSelection.Set(p);
        }
    }
    for (int p = 0; p < kPackageCount; p++) {
        PackageInfo* info = Info(p);
        if (!info)
            continue;
        for (Subversion& s : info->subversions)
            s.download = false;
        if (packageSelection.Test(p))
            SetDownloadBits(p, context_->installSource == SourceInet);
    }
}

uint32_t PartManager::PlannedDownloadBytes() const
{
    // The plan flags only the subversions of selected packages.
    uint32_t total = 0;
    for (int p = 0; p < kPackageCount; p++)
        if (const PackageInfo* info = Info(p))
            for (const Subversion& s : info->subversions)
                if (s.download)
                    total += s.size;
    return total;
}

uint32_t PartManager::DownloadSize(uint32_t what, const vpu::BitSet& parts, const vpu::BitSet& components)
{
    PlanPackages(parts, components);
    uint32_t total = 0;
    if (what & kSizeDownload)
        total += PlannedDownloadBytes();
    if (what & kSizeInstall)
        total += BytesToInstall(parts, components);
    return total;
}

bool PartManager::ArePartsInstallable()
{
    bool installable = OwnDownloadSize(kSizeDownload) == 0;
    log_.AddFormat(vpu::LogVerbose, vpu::LogPackage, "ArePartsInstallable: %d", installable ? 1 : 0);
    return installable;
}

}  // namespace orlin
