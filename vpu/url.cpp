// Web addresses: schemes, joining, redirects.
#include "vpu/url.h"

#include "vpu/http_request.h"
#include "vpu/text_case.h"

namespace vpu {

static const char kHttp[] = "http://";
static const char kHttps[] = "https://";

bool IsHttpUrl(const std::string& url) { return url.compare(0, sizeof kHttp - 1, kHttp) == 0; }

bool IsHttpsUrl(const std::string& url) { return url.compare(0, sizeof kHttps - 1, kHttps) == 0; }

std::string JoinUrl(const std::string& base, const std::string& path)
{
    bool baseSlash = !base.empty() && base.back() == '/';
    bool pathSlash = !path.empty() && path.front() == '/';
    if (baseSlash && pathSlash)
        return base + path.substr(1);
    if (baseSlash || pathSlash)
        return base + path;
    return base + "/" + path;
}

bool IsRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const char* RedirectVerdictText(RedirectVerdict verdict)
{
    switch (verdict) {
    case RedirectFollow:
        return "followed";
    case RedirectNoLocation:
        return "no target given";
    case RedirectTooMany:
        return "too many redirects in a row";
    case RedirectDowngrade:
        return "from https to http";
    default:
        return "not an http or https address";
    }
}

// "scheme://host[:port]" of an address the client requested.
static std::string Origin(const std::string& url)
{
    size_t start = url.find("://");
    if (start == std::string::npos)
        return std::string();
    size_t slash = url.find('/', start + 3);
    return slash == std::string::npos ? url : url.substr(0, slash);
}

std::string ResolveLocation(const std::string& from, const std::string& location)
{
    // Blanks around the value are not part of it.
    size_t b = location.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = location.find_last_not_of(" \t");
    std::string loc = location.substr(b, e - b + 1);
    size_t hash = loc.find('#');
    if (hash != std::string::npos)
        loc.resize(hash);
    if (loc.empty())
        return std::string();
    if (StartsWithNoCase(loc, kHttps))
        return kHttps + loc.substr(sizeof kHttps - 1);
    if (StartsWithNoCase(loc, kHttp))
        return kHttp + loc.substr(sizeof kHttp - 1);
    std::string origin = Origin(from);
    if (origin.empty())
        return std::string();
    if (loc.compare(0, 2, "//") == 0)
        return origin.substr(0, origin.find("://") + 1) + loc;
    // Any other scheme ("file:", "ftp:") is left as it is, for the check to refuse.
    size_t colon = loc.find(':');
    if (colon != std::string::npos && loc.find_first_of("/?") > colon)
        return loc;
    if (loc[0] == '/')
        return origin + loc;
    // Relative to the folder of the answering file (its query left out).
    std::string path = from.substr(origin.size());
    path = path.substr(0, path.find('?'));
    size_t last = path.rfind('/');
    std::string folder = last == std::string::npos ? std::string("/") : path.substr(0, last + 1);
    return origin + folder + loc;
}

RedirectVerdict CheckRedirect(const std::string& from, const std::string& location, int hop, std::string& target)
{
    target.clear();
    if (hop > kMaxRedirects)
        return RedirectTooMany;
    if (location.find_first_not_of(" \t") == std::string::npos)
        return RedirectNoLocation;
    std::string next = ResolveLocation(from, location);
    HttpTarget split;
    if (next.empty() || !IsWebUrl(next) || !SplitHttpUrl(next, AccessDirect, std::string(), 0, split))
        return RedirectBadTarget;
    if (IsHttpsUrl(from) && !IsHttpsUrl(next))
        return RedirectDowngrade;
    target = next;
    return RedirectFollow;
}

}  // namespace vpu
