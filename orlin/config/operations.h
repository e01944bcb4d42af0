#pragma once
// The operations of a run and the kinds of package source, with their log names;
// the settings store and the driver both use them.
#include <cstdint>
#include <string>

namespace orlin {

enum InstallOperation : uint32_t {
    OpUnknown = 0,
    OpShowVersion = 1,
    OpInstall = 2,
    OpUninstall = 3,
    OpUpdate = 4,
    OpRepair = 5,
    OpChange = 6,
    OpGetPackages = 7,
    OpInstallPackages = 8,
    OpCheckUpdate = 9,
    OpCheckPushRequest = 11,
    OpProxyDialog = 14,
    OpUpdateVantry = 15,
    OpStopStatistics = 16,
    OpShowSummary = 17,
    OpInstallNpd = 19,
    OpQdxProxyDialog = 20,
    OpGetPackageList = 21,
};

// "INST_OP_INSTALL" and the like; "INST_OP_[n]" for an operation without a name.
std::string OperationName(uint32_t operation);
// "none", "sfx", "inet" or "???".
const char* SourceName(uint32_t kind);

}  // namespace orlin
