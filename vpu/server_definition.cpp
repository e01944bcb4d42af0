#include "vpu/server_definition.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace vpu {

namespace {

// The index i of a group named "server%d" (any case) below count, or -1.
int ServerGroupIndex(const std::string& group, int count)
{
    if (group.size() <= 6 || group.size() > 16 || strncasecmp(group.c_str(), "server", 6) != 0)
        return -1;
    long long i = 0;
    for (size_t k = 6; k < group.size(); k++) {
        if (group[k] < '0' || group[k] > '9')
            return -1;
        i = i * 10 + (group[k] - '0');
    }
    if (i >= count)
        return -1;
    char name[32];
    snprintf(name, sizeof name, "server%d", (int)i);
    return strcasecmp(name, group.c_str()) == 0 ? (int)i : -1;
}

}  // namespace

bool ProductListMatches(const std::string& products, const std::string& code)
{
    size_t start = 0;
    for (;;) {
        size_t comma = products.find(',', start);
        std::string item = products.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.compare(0, code.size(), code) == 0 && item.size() >= code.size())
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

void ReadServerDefinition(ProfileSource& profile, const std::string& productCode, ServerDefinition& out)
{
    out = ServerDefinition();
    out.maintenance = profile.Int("servers", "maintenance", 0);
    int count = profile.Int("servers", "count", 0);
    // Groups that are missing read as empty and would be left out: looking only at the
    // groups present keeps a count of two billion from reading two billion groups.
    std::vector<int> indexes;
    if (count > 0)
        for (const std::string& group : profile.GroupNames()) {
            int i = ServerGroupIndex(group, count);
            if (i >= 0)
                indexes.push_back(i);
        }
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int i : indexes) {
        char group[32];
        snprintf(group, sizeof group, "server%d", i);
        ServerRecord e;
        e.url = profile.Text(group, "url");
        e.name = profile.Text(group, "name");
        if (e.url.empty() || e.name.empty())
            continue;
        e.stats = profile.Text(group, "stats");
        e.available = profile.Int(group, "available", 1) != 0;
        std::string products = profile.Text(group, "products");
        if (!products.empty() && !ProductListMatches(products, productCode))
            e.available = false;
        out.servers.push_back(e);
    }
}

}  // namespace vpu
