#pragma once
// Roots of trust on the maker's side: the start of a chain and its check, as clients walk it.
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/root_of_trust.h"

namespace vputool {

// "builtin" (root 1 of the key compiled into this build), a root file, or a DSA public key
// PEM (root 1 of that key).
bool LoadPreviousRoot(const std::string& text, vpu::TrustRoot& root);

// Takes the root files in order from start, as a client would; a refused one fails with
// its reason. files (when given) receives their bytes.
bool WalkRootFiles(const vpu::TrustRoot& start, const std::vector<std::string>& paths, vpu::TrustRoot& newest,
                   std::vector<std::vector<uint8_t>>* files = nullptr);

}  // namespace vputool
