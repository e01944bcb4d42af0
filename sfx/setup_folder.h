#pragma once
// The folder a setup unpacks into: made fresh under the user's temporary folder, filled
// with new files only, removed as a whole at the end.
#include <windows.h>

#include <cstdint>
#include <string>

namespace sfx {

// Makes a new folder "_av_pdaS.tm~" plus six characters under the temporary folder. The
// creation itself is the test of uniqueness: a name that exists already is never reused.
uint32_t MakeSetupFolder(std::string& folder);

// Writes a new file (one that exists fails) and gives it the time (seconds since 1970, 0
// keeps the current time).
uint32_t WriteNewFile(const std::string& path, const uint8_t* data, size_t size, uint32_t time);

// Removes the folder and all it holds; a link inside is removed as itself, never entered.
// Whatever is still in use is deleted at the next restart where the system allows it.
void RemoveSetupFolder(const std::string& folder);

}  // namespace sfx
