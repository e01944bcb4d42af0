#include <windows.h>

#include <cstdio>
#include <ctime>

#include "pellow/settings.h"

namespace pellow {

namespace {

const char kSection[] = "Updates";

int64_t ReadKey(const std::string& ini, const char* key, const char* def, int64_t min, int64_t max)
{
    char buf[512];
    GetPrivateProfileStringA(kSection, key, def, buf, sizeof buf, ini.c_str());
    return ParseDecimal(buf, min, max);
}

bool WriteKey(const std::string& ini, const char* key, long value)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", value);
    return WritePrivateProfileStringA(kSection, key, buf, ini.c_str()) != FALSE;
}

}  // namespace

int64_t ParseDecimal(const char* p, int64_t min, int64_t max)
{
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint64_t limit = negative ? (uint64_t)(-(min + 1)) + 1 : (uint64_t)max;
    uint64_t value = 0;
    bool clamped = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned digit = (unsigned)(*p - '0');
        if (clamped || value > (limit - digit) / 10) {
            clamped = true;
            continue;
        }
        value = value * 10 + digit;
    }
    if (clamped) value = limit;
    return negative ? (int64_t)(0 - value) : (int64_t)value;
}

UpdaterSettings ReadSettings(const std::string& ini)
{
    UpdaterSettings s;
    s.automaticUpdate = (long)ReadKey(ini, "AutomaticUpdate", "1", INT32_MIN, INT32_MAX);
    s.updatePeriod = (long)ReadKey(ini, "UpdatePeriod", "240", INT32_MIN, INT32_MAX);
    s.syncAllUsers = (long)ReadKey(ini, "SyncAllUsers", "1", INT32_MIN, INT32_MAX);
    s.userToSync = (long)ReadKey(ini, "UserToSync", "0", INT32_MIN, INT32_MAX);
    s.lastUpdateTry = ReadKey(ini, "LastUpdateTry", "0", INT64_MIN, INT64_MAX);
    return s;
}

bool WriteSettings(const std::string& ini, const UpdaterSettings& s)
{
    bool ok = WriteKey(ini, "SyncAllUsers", s.syncAllUsers);
    ok = WriteKey(ini, "UserToSync", s.userToSync) && ok;
    ok = WriteKey(ini, "AutomaticUpdate", s.automaticUpdate) && ok;
    ok = WriteKey(ini, "UpdatePeriod", s.updatePeriod) && ok;
    return ok;
}

bool WriteLastUpdateTry(const std::string& ini, int64_t seconds)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%d", (int)seconds);
    return WritePrivateProfileStringA(kSection, "LastUpdateTry", buf, ini.c_str()) != FALSE;
}

std::string FormatLastUpdateTry(int64_t seconds)
{
    __time64_t t = seconds;
    struct tm local;
    if (_localtime64_s(&local, &t) != 0) return std::string();
    char buf[128];
    size_t n = strftime(buf, sizeof buf, "%B %d, %Y  %H:%M:%S", &local);
    return std::string(buf, n);
}

}  // namespace pellow
