#pragma once
// A whole download server's files from one description: signed "servers.def", the product
// definition, part files, full packages of every version and the differences between
// consecutive versions, with stamps beside the stamped files.
#include <string>

#include "tools/vputool/description.h"
#include "tools/vputool/dsa_signer.h"

namespace vputool {

bool WriteServerTree(const Description& desc, const std::string& outDir, const DsaSigner& signer);

}  // namespace vputool
