// Part state, selections and component rules of the part manager.
#include <windows.h>

#include "orlin/packages/part_manager.h"

#include <cstdlib>
#include <strings.h>

#include "orlin/config/file_name_part.h"
#include "orlin/config/setup_context.h"
#include "orlin/config/system_info.h"
#include "orlin/packages/part_names.h"
#include "orlin/res/resource.h"
#include "vpu/signature.h"
#include "win32/find_file.h"

namespace orlin {

namespace {


bool FileExists(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

PartManager::PartManager(vpu::SetupLog& log)
    : componentSelection(kComponentCount),
      partSelection(kPartSlotCount, true),
      packageSelection(kPackageCount),
      updatedParts(kPartSlotCount),
      unavailableComponents(kComponentCount),
      existingFiles(kFileCount),
      log_(log)
{
    slots_[PartProgram].reset(new Part(PartProgram, 2, 1));
    slots_[PartSetup].reset(new Part(PartSetup, 0, 2));
}

PartManager::~PartManager() {}

void PartManager::Bind(SetupContext& context, const SystemInfo& system)
{
    context_ = &context;
    system_ = &system;
}

Part* PartManager::Slot(int type) { return type >= 0 && type < kPartSlotCount ? slots_[type].get() : nullptr; }

const Part* PartManager::Slot(int type) const
{
    return type >= 0 && type < kPartSlotCount ? slots_[type].get() : nullptr;
}

PackageInfo* PartManager::Info(int package) const
{
    return package >= 0 && package < kPackageCount ? infos_[package].get() : nullptr;
}

void PartManager::SetInfo(int package, std::unique_ptr<PackageInfo> info)
{
    if (package >= 0 && package < kPackageCount) infos_[package] = std::move(info);
}

void PartManager::ClearPackageInfos()
{
    for (int i = 0; i < kPackageCount; i++) infos_[i].reset();
}

int PartManager::FindPackage(const std::string& name)
{
    for (int i = 0; i < kPackageCount; i++)
        if (strcasecmp(name.c_str(), kPackageTable[i].name) == 0) return i;
    return -1;
}

std::string PartManager::VersionText(int type, int32_t version)
{
    std::string unknown = context_ ? context_->String(IDS_UNKNOWN_VERSION) : "<unknown>";
    return FormatVersionText(type, version, unknown);
}

std::string PartManager::InstalledPartFileName(const Part& part) const
{
    return PartFileName(part.installedName, part.installedVersion);
}

std::string PartManager::LatestPartFileName(const Part& part) const
{
    return PartFileName(part.latestName, part.latestVersion);
}

void PartManager::LoadPartState(Part& part, const std::string& text)
{
    size_t dash = text.find('-');
    // The name becomes part of the part file's name in the setup folder.
    if (dash != std::string::npos && AcceptFileNamePart(log_, "LoadPartState", "part name", text.substr(0, dash))) {
        part.installedName = text.substr(0, dash);
        part.installedVersion = (int32_t)strtoul(text.c_str() + dash + 1, nullptr, 16);
    } else {
        part.installedVersion = -1;
    }
    if (IsPartFileValid(part)) {
        log_.AddFormat(vpu::LogVerbose, vpu::LogPackage, "Part %s-%x is installed", part.installedName.c_str(),
                       (unsigned)part.installedVersion);
    } else {
        GuessInstalledPart(part);
        log_.AddFormat(vpu::LogVerbose, vpu::LogPackage, "Part %s-%x was guessed as installed",
                       part.installedName.c_str(), (unsigned)part.installedVersion);
    }
}

bool PartManager::IsPartFileValid(Part& part)
{
    if (HasBuildFloor(part.type) && part.installedVersion < kInstallerBuild) part.installedVersion = kInstallerBuild;
    if (!context_) return false;
    std::string path = context_->ExpandPath("%SETUPPATH%", InstalledPartFileName(part).c_str());
    return FileExists(path) && vpu::VerifyFile(path, nullptr, vpu::SignatureSigned);
}

void PartManager::GuessInstalledPart(Part& part)
{
    std::string prefix = std::string("part-") + PartFilePrefix(part.type);
    part.installedVersion = -1;
    if (context_) {
        std::string pattern = context_->ExpandPath("%SETUPPATH%", (prefix + "*.vpu").c_str());
        win32::ForEachEntry(pattern, [&](const WIN32_FIND_DATAA& fd) {
            std::string name = fd.cFileName;
            if (win32::IsFolder(fd) || name.size() < prefix.size()) return true;
            size_t dash = name.find('-', prefix.size());
            if (dash == std::string::npos) return true;
            int32_t version = (int32_t)strtoul(name.c_str() + dash + 1, nullptr, 16);
            if (version > part.installedVersion) {
                part.installedVersion = version;
                part.installedName = name.substr(5, dash - 5);
            }
            return true;
        });
    }
    if (HasBuildFloor(part.type) && part.installedVersion < kInstallerBuild) part.installedVersion = kInstallerBuild;
}

void PartManager::SetLatestAsInstalled(Part& part)
{
    part.installedName = part.latestName;
    part.installedVersion = part.latestVersion;
    log_.AddFormat(vpu::LogVerbose, vpu::LogPackage, "Part %s-%x was set to be installed", part.installedName.c_str(),
                   (unsigned)part.installedVersion);
}

bool PartManager::IsComponentApplicable(int c, bool checkLanguage, bool checkSystem, bool checkServer) const
{
    if (c < 0 || c >= kComponentCount || unavailableComponents.Test(c)) return false;
    const ComponentDef& def = kComponentTable[c];
    uint32_t sys = system_ ? system_->Flags() : 0;
    if (checkSystem && (def.flags & kCompSystems) != kCompSystems) {
        bool ok = ((def.flags & kCompWin9x) && (sys & kSysWin95Family4)) || ((def.flags & kCompWinNt) && (sys & kSysNt)) ||
                  ((def.flags & kCompWinXp) && (sys & kSysWinXpOrLater));
        if (!ok) return false;
    }
    if (checkServer && (def.flags & (kCompWorkstation | kCompServer)) != (kCompWorkstation | kCompServer)) {
        bool server = (sys & kSysServer) != 0;
        bool ok = ((def.flags & kCompWorkstation) && !server) || ((def.flags & kCompServer) && server);
        if (!ok) return false;
    }
    if (checkLanguage && def.language != 0) return context_ && def.language == context_->language;
    return true;
}

void PartManager::SelectComponent(vpu::BitSet& set, int c)
{
    if (c < 0 || c >= kComponentCount) return;
    if (!unavailableComponents.Test(c)) set.Set(c);
    const ComponentDef& def = kComponentTable[c];
    for (int i = 0; i < def.exclusionCount; i++) DeselectComponent(set, kComponentExclusions[def.firstExclusion + i]);
    for (int i = 0; i < def.requirementCount; i++) {
        int r = kComponentRequirements[def.firstRequirement + i];
        // A component already selected is not walked again, so cyclic lists end.
        if (!set.Test(r) && IsComponentApplicable(r, false, true, true)) SelectComponent(set, r);
    }
}

void PartManager::DeselectComponent(vpu::BitSet& set, int c)
{
    if (c < 0 || c >= kComponentCount) return;
    set.Clear(c);
    const ComponentDef& def = kComponentTable[c];
    for (int i = 0; i < def.dependantCount; i++) {
        int d = kComponentDependants[def.firstDependant + i];
        if (set.Test(d)) DeselectComponent(set, d);
    }
}

vpu::Result PartManager::SelectComponentsForInstallTypes(vpu::BitSet& set, const vpu::BitSet& parts,
                                                         uint32_t installTypes)
{
    set.ClearAll();
    if (!parts.Test(PartProgram)) return 0;
    for (int c = 0; c < kComponentCount; c++) {
        if (!(kComponentTable[c].flags & installTypes & kCompInstallTypes)) continue;
        if (IsComponentApplicable(c, true, true, true)) SelectComponent(set, c);
    }
    return 0;
}

void PartManager::FilesOfComponents(vpu::BitSet& files, const vpu::BitSet& components) const
{
    files.ClearAll();
    for (int c = 0; c < kComponentCount; c++) {
        if (!components.Test(c)) continue;
        const ComponentDef& def = kComponentTable[c];
        for (int i = 0; i < def.fileCount; i++) files.Set(kComponentFiles[def.firstFile + i]);
    }
}

void PartManager::PackagesOfFiles(vpu::BitSet& packages, const vpu::BitSet& files) const
{
    for (int p = 0; p < kPackageCount; p++) {
        const PackageDef& def = kPackageTable[p];
        for (int f = 0; f < def.fileCount; f++)
            if (files.Test(def.firstFile + f)) {
                packages.Set(p);
                break;
            }
    }
}

void PartManager::UpdateComponentAvailability()
{
    unavailableComponents.ClearAll();
    if (!context_ || context_->installSource != SourceSfx) return;
    for (int c = 0; c < kComponentCount; c++) {
        unavailableComponents.Set(c);
        const ComponentDef& def = kComponentTable[c];
        if (def.fileCount == 0) continue;
        int file = kComponentFiles[def.firstFile];
        for (int p = 0; p < kPackageCount; p++) {
            const PackageDef& pkg = kPackageTable[p];
            if (file < pkg.firstFile || file >= pkg.firstFile + pkg.fileCount) continue;
            std::string path = context_->ExpandPath("%TEMP%", PackageFileName(pkg.name, pkg.builtinVersion).c_str());
            if (FileExists(path)) unavailableComponents.Clear(c);
            break;
        }
    }
}

uint32_t PartManagerPDA::BytesToInstall(const vpu::BitSet& parts, const vpu::BitSet& components)
{
    if (!parts.Test(PartProgram)) return 0;
    vpu::BitSet files(kFileCount);
    FilesOfComponents(files, components);
    files.Subtract(existingFiles);
    uint32_t total = 0;
    for (int f = 0; f < kFileCount; f++)
        if (files.Test(f)) total += kFileTable[f].size;
    return total;
}

}  // namespace orlin
