#include "vpu/ini_text.h"

#include <strings.h>

namespace vpu {

std::string IniTextValue(const std::string& text, const char* group, const char* key)
{
    bool inGroup = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos)
            continue;
        line = line.substr(a, line.find_last_not_of(" \t") - a + 1);
        if (line[0] == '[') {
            inGroup = strcasecmp(line.c_str(), (std::string("[") + group + "]").c_str()) == 0;
            continue;
        }
        size_t eq = line.find('=');
        if (!inGroup || eq == std::string::npos)
            continue;
        std::string k = line.substr(0, eq);
        k = k.substr(0, k.find_last_not_of(" \t") + 1);
        if (strcasecmp(k.c_str(), key) != 0)
            continue;
        std::string v = line.substr(eq + 1);
        size_t b = v.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : v.substr(b);
    }
    return std::string();
}

bool PermaPatchNoteMatches(const std::string& text, int build, const char* product, const std::string& md5Hex)
{
    return IniTextValue(text, "PermaPatch", "Build") == std::to_string(build) &&
           strcasecmp(IniTextValue(text, "PermaPatch", "Product").c_str(), product) == 0 &&
           strcasecmp(IniTextValue(text, "PermaPatch", "MD5").c_str(), md5Hex.c_str()) == 0;
}

}  // namespace vpu
