#pragma once
// A whole download server's files from one description: signed "servers.def", the product
// definition, part files, full packages of every version and the differences between
// consecutive versions, with stamps beside the stamped files.
//
// Published over the previous release's tree, every file whose content did not change keeps
// its bytes, signature, time and stamp, so that clients fetch nothing they already hold;
// versions the description no longer lists are taken from that tree.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vputool/description.h"
#include "tools/vputool/dsa_signer.h"

namespace vputool {

struct TreeOptions {
    std::string from;   // the previous release's tree; empty for a first release
    uint32_t keep = 0;  // versions kept a package, newest first; 0 keeps all
    // How servers.def is signed. Binary by default: the text digest leaves out line ends
    // and tabs, so a text-signed list can only be checked as far as its lines go.
    bool textSignedServers = false;
    // The newest program package must hold every file of the described installer's table
    // (where it lies and its MD5); off only to publish what the installer must refuse.
    bool checkProgramPackage = true;
    // Roots of trust (root-N.vpu) to publish beside the definition, after those of the
    // previous tree, which are carried over.
    std::vector<std::string> roots;
};

bool WriteServerTree(const Description& desc, const std::string& outDir, const DsaSigner& signer,
                     const TreeOptions& options = TreeOptions());

}  // namespace vputool
