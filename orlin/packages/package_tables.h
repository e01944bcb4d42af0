#pragma once
// The tables compiled into the installer: packages, files and components.
#include <cstdint>
#include <memory>
#include <vector>

namespace orlin {

// One version of a package: element 0 of a list is the newest full package, element
// k >= 1 the difference from its version to the version of element k - 1.
struct Subversion {
    uint32_t version = 0;
    uint32_t size = 0;
    bool download = false;
};

// What the part file tells of a package.
struct PackageInfo {
    int32_t packageIndex = -1;
    uint8_t signature[40] = {};
    std::vector<Subversion> subversions;
};

struct PackageDef {
    const char* name;
    uint32_t builtinVersion;  // the version that travels with a self-extracting installer
    int32_t firstFile;
    int32_t fileCount;
};

// File flags.
const uint32_t kFileKeepUnselected = 0x01;
const uint32_t kFileSelfRegister = 0x02;
const uint32_t kFileSharedDll = 0x04;
const uint32_t kFileCurrentByVersion = 0x08;
const uint32_t kFileCurrentIfExists = 0x10;
const uint32_t kFileReplaceDirectly = 0x20;

struct FileDef {
    const char* folder;  // path macro ending in a backslash
    const char* name;
    uint32_t offset;     // in the decompressed content of its package
    uint32_t size;
    uint32_t versionHigh, versionLow;
    uint32_t time;       // seconds since 1970 UTC
    uint8_t md5[16];
    uint32_t flags;
};

// Component flags.
const uint32_t kCompInstallTypeA = 0x04;
const uint32_t kCompInstallTypeB = 0x08;
const uint32_t kCompInstallTypeC = 0x10;
const uint32_t kCompInstallTypes = 0x1C;
const uint32_t kCompWin9x = 0x10000;
const uint32_t kCompWinNt = 0x20000;
const uint32_t kCompWinXp = 0x40000;
const uint32_t kCompSystems = 0x70000;
const uint32_t kCompWorkstation = 0x800000;
const uint32_t kCompServer = 0x1000000;

struct ComponentDef {
    const char* name;
    uint32_t flags;
    uint16_t language;  // 0 = any
    uint16_t firstFile, fileCount;
    uint16_t firstRequirement, requirementCount;
    uint16_t firstExclusion, exclusionCount;
    uint16_t firstDependant, dependantCount;
};

const int kPackageCount = 3;
const int kFileCount = 3;
const int kComponentCount = 1;

extern const PackageDef kPackageTable[kPackageCount];
extern const FileDef kFileTable[kFileCount];
extern const ComponentDef kComponentTable[kComponentCount];
// Slices of these lists belong to the components.
extern const uint16_t kComponentFiles[];
extern const uint16_t kComponentRequirements[];
extern const uint16_t kComponentExclusions[];
extern const uint16_t kComponentDependants[];

// Indexes into the package table.
const int kPackageVantry = 0;
const int kPackageOrlin = 1;
const int kPackageProgram = 2;

}  // namespace orlin
