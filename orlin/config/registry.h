#pragma once
// Registry primitives of the settings store: the logged reads and writes on a root
// key and a key path. Include <windows.h> first.
#include <cstdint>
#include <string>

#include "vpu/setup_log.h"
#include "win32/reg_key.h"

namespace orlin {

using win32::RegKey;

namespace reg {

// Every write creates the key first. Writes log their failures always and their
// success when logIt is set; reads log when logIt is set.
bool CreateKey(vpu::SetupLog& log, HKEY root, const std::string& key);
// The key exists, or (with a name) the value exists in it.
bool Exists(HKEY root, const std::string& key, const char* name = nullptr);
bool WriteText(vpu::SetupLog& log, HKEY root, const std::string& key, const char* name, const std::string& value,
               bool logIt = true);
bool WriteDword(vpu::SetupLog& log, HKEY root, const std::string& key, const char* name, uint32_t value,
                bool logIt = true);
// A value that cannot be read leaves value unchanged.
bool ReadDword(vpu::SetupLog& log, HKEY root, const std::string& key, const char* name, uint32_t& value,
               bool logIt = false);
bool ReadText(vpu::SetupLog& log, HKEY root, const std::string& key, const char* name, std::string& value,
              bool logIt = false);
// Deletes a key with its subkeys (up to 201 at each level); nothing for an empty path.
void DeleteTree(HKEY root, const std::string& key);
// Deletes key when it holds neither values nor subkeys; true when it was deleted.
bool DeleteIfEmpty(HKEY root, const std::string& key);
// A missing key or value is no error.
bool DeleteValue(HKEY root, const std::string& key, const char* name);

}  // namespace reg
}  // namespace orlin
