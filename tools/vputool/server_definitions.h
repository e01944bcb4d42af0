#pragma once
// The server definition file ("servers.def"): INI text the installer reads its download
// servers from.
#include <string>
#include <vector>

#include "tools/vputool/description.h"

namespace vputool {

struct ServerRecord {
    std::string name, url, stats, products;
    bool available = true;
};

struct ServerDefinitions {
    bool maintenance = false;
    std::vector<ServerRecord> servers;
};

// Reads "maintenance N" and "server NAME URL [stats=URL] [products=A,B] [available=0|1]"
// statements; other keywords are left to the caller when allowOthers is set.
bool ReadServerStatement(const Description& desc, const Statement& s, ServerDefinitions& defs, bool* handled);
bool ReadServerDescription(const Description& desc, ServerDefinitions& defs);

// [servers] maintenance, count, then one [serverN] group a server; CR LF line ends.
std::string FormatServerDefinitions(const ServerDefinitions& defs);

}  // namespace vputool
