#pragma once
// Owns one open registry key. Every call returns ERROR_SUCCESS or the system error.
#include <windows.h>

#include <cstdint>
#include <string>

namespace win32 {

class RegKey {
public:
    RegKey() {}
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    LONG Open(HKEY root, const std::string& path, REGSAM access = KEY_READ);
    // Opens the key, creating it and the keys above it when missing.
    LONG Create(HKEY root, const std::string& path, REGSAM access = KEY_ALL_ACCESS);
    void Close();
    HKEY Get() const { return h_; }
    bool IsOpen() const { return h_ != nullptr; }

    // A value of another type than asked for gives ERROR_INVALID_DATA.
    LONG QueryDword(const char* name, uint32_t& value) const;
    LONG QueryText(const char* name, std::string& value) const;
    // The raw bytes of a value of any type.
    LONG QueryBytes(const char* name, std::string& value, DWORD* type = nullptr) const;
    bool HasValue(const char* name) const;
    LONG SetText(const char* name, const std::string& value);
    LONG SetDword(const char* name, uint32_t value);
    LONG DeleteValue(const char* name);
    // The name of subkey index; ERROR_NO_MORE_ITEMS past the last.
    LONG SubKeyName(DWORD index, std::string& name) const;

private:
    HKEY h_ = nullptr;
};

}  // namespace win32
