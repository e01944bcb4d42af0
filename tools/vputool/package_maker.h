#pragma once
// Full and difference packages as the maker publishes them, built in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vputool/delta_encoder.h"
#include "tools/vputool/dsa_signer.h"

namespace vputool {

// A full package of content, with a binary signature block when signer is given.
bool MakeFullPackage(const std::vector<uint8_t>& content, const DsaSigner* signer, std::vector<uint8_t>& out,
                     uint8_t role = vpu::RolePackage);

struct DifferenceFigures {
    size_t oldContent = 0, newContent = 0, script = 0, package = 0;
};

// A signed difference package that turns the full package oldPackage into newPackage.
// newPackage must carry a binary signature of signer's key over exactly the bytes that
// the installer writes when it rebuilds the content (so the rebuilt file equals it).
// The header's unused field holds the old content length.
bool MakeDifferencePackage(const std::vector<uint8_t>& oldPackage, const std::vector<uint8_t>& newPackage,
                           const DsaSigner& signer, std::vector<uint8_t>& out, DifferenceFigures* figures = nullptr,
                           const DeltaTuning& tuning = DeltaTuning());

// Content of a full package held in memory (its signature block, if any, is ignored).
bool ReadPackageContent(const std::vector<uint8_t>& package, std::vector<uint8_t>& content);
// The signature block of a file held in memory.
bool FindBlock(const std::vector<uint8_t>& data, vpu::SignatureBlock& block);

}  // namespace vputool
