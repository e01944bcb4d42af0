#pragma once
// What the installer accepts in a published tree: its part types with the prefixes by which it
// finds part files, and its compiled-in package table. The tool refuses descriptions that the
// installer would refuse or could not find again.
#include <string>

#include "tools/vputool/description.h"

namespace vputool {

// Index into the installer's package table ("vantry_av_pda_palm", "orlin", "av_pda_palm"),
// compared case-insensitively; -1 for any other name.
int InstallerPackageIndex(const std::string& name);
const char* InstallerPackageName(int index);
const int kInstallerPackageCount = 3;
// The setup packages carry one file each (the setup-interface library, the installer).
bool IsSingleFilePackage(int index);

// A name the installer takes from a definition and puts into a file name: not empty, no
// control byte, no "\", "/", drive colon or "..", as the installer checks downloaded names.
bool IsInstallerName(const std::string& name);
// Reports "the installer refuses the WHAT name ..." at s and returns false when it is not.
bool CheckInstallerName(const Description& desc, const Statement& s, const char* what, const std::string& name);

// "part TYPE NAME ...": TYPE is a part type name and NAME begins with that type's part-file
// prefix and holds no '-' (the installer splits "NAME-VERSION" at the first '-').
bool CheckPartStatement(const Description& desc, const Statement& s);
// "package NAME": a name of the installer's package table.
bool CheckPackageStatement(const Description& desc, const Statement& s);

}  // namespace vputool
