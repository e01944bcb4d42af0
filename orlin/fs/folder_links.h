#pragma once
// Whether what a run writes into a product folder lands there: every folder from the
// install folder down to it is opened by handle without following a link, and must be a
// plain folder that resolves to its own path.
#include <string>

namespace orlin {

// The first folder from root down to folder (folder itself when it is not below root)
// that is a link or junction or resolves elsewhere, with why; empty when there is none.
// Folders not yet there end the walk: nothing can be followed below them.
std::string FirstLinkByHandle(const std::string& root, const std::string& folder, std::string& why);

}  // namespace orlin
