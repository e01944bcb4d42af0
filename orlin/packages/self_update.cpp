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

namespace orlin {

vpu::Result PartManager::ExtractSingleFileVpu(const std::string& target, int package, uint8_t* digest)
{
    const PackageInfo* info = Info(package);
    if (!info || info->subversions.empty())
        return vpu::kBrokenPackage;
    const std::string path = context_->ExpandPath(
        "%SETUPPATH%", PackageFileName(kPackageTable[package].name, info->subversions[0].version).c_str());
    vpu::PackageContent content;
    if (!content.Load(path)) {
        log_.Add(vpu::LogMinimal, vpu::LogPackage, "ERROR: ExtractSingleFileVpu: LoadFullPackage: " + path);
        return vpu::kBrokenPackage;
    }
    // Written whole under a temporary name and then moved over the target, so that a
    // failure never leaves a cut-off program where the next run would take it.
    const std::string temp = FixedTempBeside(target);
    if (temp.empty() || !content.WriteSlice(temp, 0, content.Length()) || ReplaceByRename(temp, target) != 0) {
        if (!temp.empty())
            DeleteFileA(temp.c_str());
        log_.Add(vpu::LogMinimal, vpu::LogPackage, "ERROR: ExtractSingleFileVpu: cf.Create: " + target);
        return vpu::kBrokenPackage;
    }
    if (digest) {
        vpu::Md5Digest d = vpu::Md5Block(content.Data(), content.Length());
        memcpy(digest, d.data(), d.size());
    }
    return 0;
}

vpu::Result PartManager::SelfUpdate()
{
    struct Item {
        const char* file;
        int package;
        const char* name;
    };
    static const Item kItems[] = {{"setup.ovr", kPackageOrlin, "setup"}, {"vantry.ovr", kPackageVantry, "vantry"}};
    for (const Item& item : kItems) {
        const std::string path = context_->ExpandPath("%SETUPPATH%", item.file);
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
        const vpu::Md5Digest old = vpu::Md5FileRange(path, 0, 0);  // zeros when missing
        uint8_t now[16];
        vpu::Result rc = ExtractSingleFileVpu(path, item.package, now);
        if (rc != 0)
            return rc;
        if (memcmp(old.data(), now, sizeof now) != 0) {
            context_->somethingDone = true;
            log_.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "%s: updated", item.name);
        } else {
            log_.AddFormat(vpu::LogMinimal, vpu::LogGeneral, "%s: same as previous", item.name);
        }
    }
    CopyFileA(context_->ExpandPath("%SETUPPATH%", "vantry.ovr").c_str(),
              context_->ExpandPath("%SETUPPATH%", "vantry.dll").c_str(), FALSE);
    return 0;
}

}  // namespace orlin
