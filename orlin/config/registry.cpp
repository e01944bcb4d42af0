// Registry primitives with the settings store's log lines.
#include <windows.h>

#include "orlin/config/registry.h"

namespace orlin {

namespace reg {

namespace {

// Opens the key for writing, creating it; logs a failure.
bool OpenForWrite(vpu::SetupLog& log, HKEY root, const std::string& key, RegKey& k)
{
    if (k.Create(root, key, KEY_SET_VALUE) == ERROR_SUCCESS) return true;
    log.AddJoined(vpu::LogMinimal, vpu::LogRegistry, "Cannot create reg. key:", key);
    return false;
}

// Writes open by creating ("Cannot create reg. key:"); a read's failure to open is logged
// with its error code, so "Cannot open reg. key:" has no caller left.
bool OpenForRead(vpu::SetupLog& log, HKEY root, const std::string& key, RegKey& k, bool logIt)
{
    LONG rc = k.Open(root, key, KEY_QUERY_VALUE);
    if (rc == ERROR_SUCCESS) return true;
    if (logIt)
        log.AddFormat(vpu::LogNormal, vpu::LogRegistry, "Cannot get reg. key:%s, error code:0x%08X", key.c_str(),
                      (unsigned)rc);
    return false;
}

void LogReadFailure(vpu::SetupLog& log, const std::string& key, const char* name, LONG rc)
{
    if (rc == ERROR_INVALID_DATA)
        log.AddJoined(vpu::LogNormal, vpu::LogRegistry, "Cannot get reg. key:", key + "\\" + (name ? name : ""));
    else
        log.AddFormat(vpu::LogNormal, vpu::LogRegistry, "Cannot get reg. key:%s\\%s, error code:0x%08X", key.c_str(),
                      name ? name : "", (unsigned)rc);
}

}  // namespace

bool CreateKey(vpu::SetupLog& log, HKEY root, const std::string& key)
{
    RegKey k;
    if (k.Create(root, key) == ERROR_SUCCESS) return true;
    log.AddJoined(vpu::LogMinimal, vpu::LogRegistry, "Cannot create reg. key:", key);
    return false;
}

bool Exists(HKEY root, const std::string& key, const char* name)
{
    RegKey k;
    if (k.Open(root, key, KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;
    if (!name) return true;
    return k.HasValue(name);
}

bool WriteText(vpu::SetupLog& log, HKEY root, const std::string& key, const char* name, const std::string& value,
               bool logIt)
{
    RegKey k;
    if (!OpenForWrite(log, root, key, k)) return false;
    if (k.SetText(name, value) != ERROR_SUCCESS) {
        log.AddJoined(vpu::LogMinimal, vpu::LogRegistry, "Cannot set reg. key:", key);
        return false;
    }
    if (logIt)
        log.AddFormat(vpu::LogVerbose, vpu::LogRegistry, "Set registry: %s\\%s=%s", key.c_str(), name ? name : "",
                      value.c_str());
    return true;
}

bool WriteDword(vpu::SetupLog& log, HKEY root, const std::string& key, const char* name, uint32_t value, bool logIt)
{
    RegKey k;
    if (!OpenForWrite(log, root, key, k)) return false;
    if (k.SetDword(name, value) != ERROR_SUCCESS) {
        log.AddJoined(vpu::LogMinimal, vpu::LogRegistry, "Cannot set reg. key:", key);
        return false;
    }
    if (logIt)
        log.AddFormat(vpu::LogVerbose, vpu::LogRegistry, "Set registry: %s\\%s=%d", key.c_str(), name ? name : "",
                      (int)value);
    return true;
}

bool ReadDword(vpu::SetupLog& log, HKEY root, const std::string& key, const char* name, uint32_t& value, bool logIt)
{
    RegKey k;
    if (!OpenForRead(log, root, key, k, logIt)) return false;
    LONG rc = k.QueryDword(name, value);
    if (rc != ERROR_SUCCESS) {
        if (logIt) LogReadFailure(log, key, name, rc);
        return false;
    }
    if (logIt)
        log.AddFormat(vpu::LogVerbose, vpu::LogRegistry, "Get registry: %s\\%s=%d", key.c_str(), name ? name : "",
                      (int)value);
    return true;
}

bool ReadText(vpu::SetupLog& log, HKEY root, const std::string& key, const char* name, std::string& value, bool logIt)
{
    RegKey k;
    if (!OpenForRead(log, root, key, k, logIt)) return false;
    LONG rc = k.QueryText(name, value);
    if (rc != ERROR_SUCCESS) {
        if (logIt) LogReadFailure(log, key, name, rc);
        return false;
    }
    if (logIt)
        log.AddFormat(vpu::LogVerbose, vpu::LogRegistry, "Get registry: %s\\%s=%s", key.c_str(), name ? name : "",
                      value.c_str());
    return true;
}

void DeleteTree(HKEY root, const std::string& key)
{
    if (key.empty()) return;
    RegKey k;
    if (k.Open(root, key, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
    for (int i = 0; i < 201; i++) {
        std::string sub;
        if (k.SubKeyName(0, sub) != ERROR_SUCCESS) break;
        DeleteTree(root, key + "\\" + sub);
    }
    k.Close();
    RegDeleteKeyA(root, key.c_str());
}

bool DeleteIfEmpty(HKEY root, const std::string& key)
{
    RegKey k;
    if (key.empty() || k.Open(root, key, KEY_QUERY_VALUE) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyA(k.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS || subkeys || values)
        return false;
    k.Close();
    return RegDeleteKeyA(root, key.c_str()) == ERROR_SUCCESS;
}

bool DeleteValue(HKEY root, const std::string& key, const char* name)
{
    RegKey k;
    LONG rc = k.Open(root, key, KEY_SET_VALUE);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    rc = k.DeleteValue(name);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace reg
}  // namespace orlin
