#include "tools/vputool/server_definitions.h"

#include "vpu/url.h"

namespace vputool {

bool ReadServerStatement(const Description& desc, const Statement& s, ServerDefinitions& defs, bool* handled)
{
    const std::string& k = s.words[0];
    *handled = true;
    if (k == "maintenance") {
        uint32_t v;
        if (!desc.Arity(s, 1, 1) || !desc.Opts(s, {}) || !desc.Number(s, 1, v))
            return false;
        defs.maintenance = v != 0;
        return true;
    }
    if (k == "server") {
        if (!desc.Arity(s, 2, 2) || !desc.Opts(s, {"stats", "products", "available"}))
            return false;
        ServerRecord r;
        r.name = s.words[1];
        r.url = s.words[2];
        auto opt = [&](const char* key) { return s.opts.count(key) ? s.opts.at(key) : std::string(); };
        r.stats = opt("stats");
        r.products = opt("products");
        uint32_t available = 1;
        if (!desc.OptNumber(s, "available", available))
            return false;
        r.available = available != 0;
        for (const std::string* v : {&r.name, &r.url, &r.stats, &r.products})
            if (v->size() > 259)
                return desc.Error(s, "values are limited to 259 characters");
        // The installer fetches "http://" and "https://" addresses and copies folders and
        // "file://" addresses; any other scheme (or one in capitals) would be taken for a
        // folder of that name, so it is refused here.
        if (r.url.find("://") != std::string::npos && !vpu::IsWebUrl(r.url) && r.url.compare(0, 7, "file://") != 0)
            return desc.Error(s, "server address '" + r.url + "': use http://, https://, file:// or a folder");
        if (!r.stats.empty() && !vpu::IsWebUrl(r.stats))
            return desc.Error(s, "statistics address '" + r.stats + "': use http:// or https://");
        defs.servers.push_back(r);
        return true;
    }
    *handled = false;
    return true;
}

bool ReadServerDescription(const Description& desc, ServerDefinitions& defs)
{
    for (const Statement& s : desc.Statements()) {
        bool handled;
        if (!ReadServerStatement(desc, s, defs, &handled))
            return false;
        if (!handled)
            return desc.Error(s, "unknown statement '" + s.words[0] + "' (maintenance, server)");
    }
    return true;
}

std::string FormatServerDefinitions(const ServerDefinitions& defs)
{
    std::string out = "[servers]\r\nmaintenance=" + std::string(defs.maintenance ? "1" : "0") +
                      "\r\ncount=" + std::to_string(defs.servers.size()) + "\r\n";
    for (size_t i = 0; i < defs.servers.size(); i++) {
        const ServerRecord& r = defs.servers[i];
        out += "\r\n[server" + std::to_string(i) + "]\r\n";
        out += "name=" + r.name + "\r\nurl=" + r.url + "\r\n";
        if (!r.stats.empty())
            out += "stats=" + r.stats + "\r\n";
        if (!r.products.empty())
            out += "products=" + r.products + "\r\n";
        out += std::string("available=") + (r.available ? "1" : "0") + "\r\n";
    }
    return out;
}

}  // namespace vputool
