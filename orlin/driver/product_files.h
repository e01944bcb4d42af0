#pragma once
// What this edition puts on the disk, folder by folder: the file table's files and the
// files the installer and the tray updater write themselves. The uninstall removes
// these and nothing else.
#include <string>
#include <vector>

#include "orlin/fs/owned_files.h"

namespace orlin {

class SetupContext;

// The product's folders, deepest first, with the names it owns in each.
std::vector<OwnedFolder> ProductFolders(SetupContext& ctx);

}  // namespace orlin
