// The installer's own packages: the new installer and setup-interface library are
// unpacked beside the running ones as "setup.ovr" and "vantry.ovr".
#include <windows.h>

#include <cstring>

#include "orlin/config/setup_context.h"
#include "orlin/fs/file_ops.h"
#include "orlin/packages/part_manager.h"
#include "orlin/packages/part_names.h"
#include "vpu/md5.h"
#include "vpu/package_content.h"
#include "vpu/product_files.h"

namespace orlin {

namespace {

// Written whole under a temporary name and then moved over the target, so that a failure
// never leaves a cut-off program where the next run would take it.
bool WriteWhole(const vpu::PackageContent& content, const std::string& target)
{
    const std::string temp = FixedTempBeside(target);
    if (!temp.empty() && content.WriteSlice(temp, 0, content.Length()) && ReplaceByRename(temp, target) == 0)
        return true;
    if (!temp.empty())
        DeleteFileA(temp.c_str());
    return false;
}

bool SameDigest(const vpu::Md5Digest& a, const uint8_t* b) { return memcmp(a.data(), b, a.size()) == 0; }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The digest of the running program's file; zeros when it cannot be read.
vpu::Md5Digest RunningProgramDigest()
{
    char self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    return vpu::Md5FileRange(n > 0 && n < MAX_PATH ? std::string(self, n) : std::string(), 0, 0);
}

}  // namespace

vpu::Result PartManager::LoadSetupPackage(int package, vpu::PackageContent& content)
{
    const PackageInfo* info = Info(package);
    if (!info || info->subversions.empty())
        return vpu::kBrokenPackage;
    const std::string path = context_->ExpandPath(
        "%SETUPPATH%", PackageFileName(kPackageTable[package].name, info->subversions[0].version).c_str());
    if (!content.Load(path)) {
        log_.Add(vpu::LogMinimal, vpu::LogPackage, "ERROR: ExtractSingleFileVpu: LoadFullPackage: " + path);
        return vpu::kBrokenPackage;
    }
    return 0;
}

vpu::Result PartManager::ExtractSingleFileVpu(const std::string& target, int package, uint8_t* digest)
{
    vpu::PackageContent content;
    if (vpu::Result rc = LoadSetupPackage(package, content))
        return rc;
    if (!WriteWhole(content, target)) {
        log_.Add(vpu::LogMinimal, vpu::LogPackage, "ERROR: ExtractSingleFileVpu: cf.Create: " + target);
        return vpu::kBrokenPackage;
    }
    if (digest) {
        vpu::Md5Digest d = vpu::Md5Block(content.Data(), content.Length());
        memcpy(digest, d.data(), d.size());
    }
    return 0;
}

vpu::Result PartManager::SelfUpdate(WaitingCopies copies)
{
    struct Item {
        const char* file;       // the waiting copy
        const char* installed;  // what it becomes
        int package;
        const char* name;
    };
    static const Item kItems[] = {{vpu::kWaitingInstallerFile, vpu::kInstallerFile, kPackageOrlin, "setup"},
                                  {vpu::kWaitingLibraryFile, vpu::kLibraryFile, kPackageVantry, "vantry"}};
    for (const Item& item : kItems) {
        const std::string path = context_->ExpandPath("%SETUPPATH%", item.file);
        const std::string installed = context_->ExpandPath("%SETUPPATH%", item.installed);
        // Only the package the part file names becomes the installer or its library.
        if (!IsFullOkay(item.package)) {
            const PackageInfo* info = Info(item.package);
            const std::string package =
                info && !info->subversions.empty()
                    ? context_->ExpandPath("%SETUPPATH%",
                                           PackageFileName(kPackageTable[item.package].name,
                                                           info->subversions[0].version).c_str())
                    : std::string(kPackageTable[item.package].name);
            DeleteFileA(package.c_str());
            log_.AddFormat(vpu::LogMinimal, vpu::LogPackage,
                           "ERROR: SelfUpdate: %s does not match its part file; deleted, %s not replaced",
                           package.c_str(), item.file);
            return vpu::kBrokenPackage;
        }
        // The previous build is the waiting copy when there is one, else the installed file
        // (zeros when neither is there).
        const vpu::Md5Digest old = vpu::Md5FileRange(Exists(path) ? path : installed, 0, 0);
        vpu::PackageContent content;
        if (vpu::Result rc = LoadSetupPackage(item.package, content))
            return rc;
        uint8_t now[16];
        vpu::Md5Digest d = vpu::Md5Block(content.Data(), content.Length());
        memcpy(now, d.data(), sizeof now);
        if (!SameDigest(old, now)) {
            context_->somethingDone = true;
            log_.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "%s: updated", item.name);
        } else {
            log_.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "%s: same as previous", item.name);
        }
        if (copies == WaitingCopies::OnlyWhereDifferent) {
            std::string target;
            if (item.package == kPackageOrlin && !Exists(installed) && SameDigest(RunningProgramDigest(), now))
                target = installed;  // this very build, which the installation leaves as the installed installer
            else if (SameDigest(vpu::Md5FileRange(installed, 0, 0), now))
                target = "";  // in place already: a waiting copy would only store the bytes twice
            else
                target = path;
            if (target != path && Exists(path) && !DeleteFileA(path.c_str()))
                log_.AddFormat(vpu::LogNormal, vpu::LogFile, "SelfUpdate: cannot delete '%s': %lu", path.c_str(),
                               (unsigned long)GetLastError());
            if (target.empty())
                continue;
            if (target != path) {
                if (!WriteWhole(content, target)) {
                    log_.Add(vpu::LogMinimal, vpu::LogPackage, "ERROR: ExtractSingleFileVpu: cf.Create: " + target);
                    return vpu::kBrokenPackage;
                }
                continue;
            }
        }
        if (!WriteWhole(content, path)) {
            log_.Add(vpu::LogMinimal, vpu::LogPackage, "ERROR: ExtractSingleFileVpu: cf.Create: " + path);
            return vpu::kBrokenPackage;
        }
        if (item.package != kPackageVantry)
            continue;
        // The library goes in place at once where it is not in use; the waiting copy stays
        // only while a different library is installed (a loaded one that cannot be written).
        CopyFileA(path.c_str(), installed.c_str(), FALSE);
        if (copies == WaitingCopies::OnlyWhereDifferent && SameDigest(vpu::Md5FileRange(installed, 0, 0), now))
            DeleteFileA(path.c_str());
    }
    return 0;
}

}  // namespace orlin
