#include "orlin/config/operations.h"

#include <cstdio>

namespace orlin {

std::string OperationName(uint32_t operation)
{
    switch (operation) {
    case OpUnknown: return "INST_OP_UNKNOWN";
    case OpInstall: return "INST_OP_INSTALL";
    case OpUninstall: return "INST_OP_UNINSTALL";
    case OpUpdate: return "INST_OP_UPDATE";
    case OpRepair: return "INST_OP_REPAIR";
    case OpChange: return "INST_OP_CHANGE";
    case OpGetPackages: return "INST_OP_UPDATE_GET_PACKAGES";
    case OpInstallPackages: return "INST_OP_UPDATE_INSTALL_PACKAGES";
    case OpCheckUpdate: return "INST_OP_CHECK_UPDATE";
    case OpProxyDialog: return "INST_OP_PROXYDLG";
    case OpInstallNpd: return "INST_OP_NP_INSTALLDB";
    case OpQdxProxyDialog: return "INST_OP_QDXPXYDLG";
    default: break;
    }
    char buf[100];
    snprintf(buf, sizeof buf, "INST_OP_[%d]", (int)operation);
    return buf;
}

const char* SourceName(uint32_t kind)
{
    switch (kind) {
    case 0: return "none";
    case 1: return "sfx";
    case 2: return "inet";
    default: return "???";
    }
}

}  // namespace orlin
