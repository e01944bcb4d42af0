#pragma once
// Part types, their text names and part-file prefixes, and the installer build.
#include <cstdint>

#include "orlin/config/installer_build.h"

namespace orlin {

enum PartType { PartNone = -1, PartProgram = 0, PartVps = 1, PartNews = 2, PartSetup = 3, PartNpd = 4 };

// Part slots are indexed by type 0..3; type npd has no slot.
const int kPartSlotCount = 4;

// "program", "vps", "news", "setup", "npd"; "???" for anything else.
const char* PartTypeName(int type);
// "prg_", "vps", "news", "setup", "npd"; "" for anything else.
const char* PartFilePrefix(int type);
// Case-insensitive reverse of PartTypeName; PartNone when unknown.
int PartTypeFromName(const char* name);
// Program and setup parts are never older than the installer build.
bool HasBuildFloor(int type);

}  // namespace orlin
