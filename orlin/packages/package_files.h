#pragma once
// Package files in a folder: the version in a file name and the highest one present.
#include <cstdint>
#include <string>

namespace orlin {

// The version in a package file name: name + "-", then the hexadecimal digits up to the
// next other character (so "name-5-4.vpu", a difference, gives its target version 5),
// then the rest up to ".vpu". The name is compared without regard to case, as the system
// matches it. False when there is no digit, more than 32 bits, or the name or the
// extension does not match.
bool ReadPackageFileVersion(const std::string& fileName, const std::string& name, uint32_t* version);

// Highest version of the named package found in the folder (the 32 bits of the number in
// its file name, see IsNewerThanLocal), -1 when there is none.
int32_t HighestPackageVersion(const std::string& folder, const std::string& name);

}  // namespace orlin
