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
    case RedirectUserInfo:
        return "the address names a user name or password";
    default:
        return "not an http or https address";
    }
}

// Where the part after "://" ends: at the path, the query or the fragment.
static size_t AuthorityEnd(const std::string& url, size_t start)
{
    size_t end = url.find_first_of("/?#", start);
    return end == std::string::npos ? url.size() : end;
}

bool HasUserInfo(const std::string& url)
{
    size_t start = url.find("://");
    if (start == std::string::npos)
        return false;
    start += 3;
    size_t at = url.find('@', start);
    return at != std::string::npos && at < AuthorityEnd(url, start);
}

std::string LoggedUrl(const std::string& url)
{
    std::string out = url;
    size_t start = out.find("://");
    if (start != std::string::npos) {
        start += 3;
        size_t end = AuthorityEnd(out, start);
        size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start && at < end)
            out.replace(start, at - start, "...");
    }
    size_t query = out.find('?');
    if (query != std::string::npos) {
        size_t hash = out.find('#', query);
        out.replace(query + 1, (hash == std::string::npos ? out.size() : hash) - query - 1, "...");
    }
    return out;
}

std::string RemoveDotSegments(const std::string& path)
{
    // The loop of RFC 3986, 5.2.4, over an input buffer and an output buffer.
    std::string in = path, out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            size_t last = out.rfind('/');
            out.resize(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            size_t next = in.find('/', 1);
            if (next == std::string::npos)
                next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

// The resolved address with its path's dot segments removed (the query kept as it is).
static std::string WithoutDotSegments(const std::string& url)
{
    size_t start = url.find("://");
    if (start == std::string::npos)
        return url;
    size_t slash = url.find_first_of("/?", start + 3);
    if (slash == std::string::npos || url[slash] != '/')
        return url;
    size_t query = url.find('?', slash);
    if (query == std::string::npos)
        query = url.size();
    return url.substr(0, slash) + RemoveDotSegments(url.substr(slash, query - slash)) + url.substr(query);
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
        return WithoutDotSegments(kHttps + loc.substr(sizeof kHttps - 1));
    if (StartsWithNoCase(loc, kHttp))
        return WithoutDotSegments(kHttp + loc.substr(sizeof kHttp - 1));
    std::string origin = Origin(from);
    if (origin.empty())
        return std::string();
    if (loc.compare(0, 2, "//") == 0)
        return WithoutDotSegments(origin.substr(0, origin.find("://") + 1) + loc);
    // Any other scheme ("file:", "ftp:") is left as it is, for the check to refuse.
    size_t colon = loc.find(':');
    if (colon != std::string::npos && loc.find_first_of("/?") > colon)
        return loc;
    if (loc[0] == '/')
        return WithoutDotSegments(origin + loc);
    // Relative to the folder of the answering file (its query left out).
    std::string path = from.substr(origin.size());
    path = path.substr(0, path.find('?'));
    size_t last = path.rfind('/');
    std::string folder = last == std::string::npos ? std::string("/") : path.substr(0, last + 1);
    return WithoutDotSegments(origin + folder + loc);
}

RedirectVerdict CheckRedirect(const std::string& from, const std::string& location, int hop, std::string& target)
{
    target.clear();
    if (hop > kMaxRedirects)
        return RedirectTooMany;
    if (location.find_first_not_of(" \t") == std::string::npos)
        return RedirectNoLocation;
    std::string next = ResolveLocation(from, location);
    if (IsWebUrl(next) && HasUserInfo(next))
        return RedirectUserInfo;
    HttpTarget split;
    if (next.empty() || !IsWebUrl(next) || !SplitHttpUrl(next, AccessDirect, std::string(), 0, split))
        return RedirectBadTarget;
    if (IsHttpsUrl(from) && !IsHttpsUrl(next))
        return RedirectDowngrade;
    target = next;
    return RedirectFollow;
}

}  // namespace vpu
