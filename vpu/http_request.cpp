// HTTP/1.0 request building for the socket transport.
#include "vpu/http_request.h"

#include "vpu/url.h"

namespace vpu {

const char kHttpUserAgent[] = "Tavlet/4.10";

bool SplitHostPort(const std::string& hostPart, std::string& host, uint16_t& port, uint16_t defaultPort)
{
    size_t colon = hostPart.find(':');
    host = hostPart.substr(0, colon);
    port = defaultPort;
    if (colon == std::string::npos)
        return true;
    uint32_t value = 0;
    size_t i = colon + 1;
    if (i == hostPart.size())
        return true;
    for (; i < hostPart.size(); i++) {
        char c = hostPart[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (uint32_t)(c - '0');
        if (value > 65535)
            return false;
    }
    // Port 0 names no server: an address that gives it is not one to connect to.
    if (value == 0)
        return false;
    port = (uint16_t)value;
    return true;
}

bool SplitHttpUrl(const std::string& url, int accessType, const std::string& proxyHost,
                  uint16_t proxyPort, HttpTarget& target)
{
    bool secure = IsHttpsUrl(url);
    if (!secure && !IsHttpUrl(url))
        return false;
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7F)
            return false;
    std::string rest = url.substr(secure ? 8 : 7);
    size_t slash = rest.find('/');
    target.hostPart = rest.substr(0, slash);
    // An address without a path asks for "/": a request line needs one.
    std::string path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    std::string host;
    uint16_t port;
    // A user part is never taken as part of the host (nor sent).
    if (target.hostPart.find('@') != std::string::npos)
        return false;
    if (!SplitHostPort(target.hostPart, host, port, secure ? 443 : 80) || host.empty())
        return false;
    target.secure = secure;
    switch (accessType) {
    case AccessHttpProxy:
        target.requestPath = url;
        target.connectHost = proxyHost;
        target.connectPort = proxyPort;
        break;
    case AccessSocks4:
        target.requestPath = path;
        target.connectHost = proxyHost;
        target.connectPort = proxyPort;
        break;
    default:
        target.requestPath = path;
        target.connectHost = host;
        target.connectPort = port;
        break;
    }
    return !target.connectHost.empty();
}

static std::string AuthLine(const std::string& basicCredentials)
{
    if (basicCredentials.empty())
        return std::string();
    return "Proxy-Authorization: Basic " + basicCredentials + "\r\n";
}

std::string BuildGetRequest(const HttpTarget& target, const std::string& basicCredentials)
{
    std::string r;
    r.reserve(160 + target.requestPath.size());
    r += "GET " + target.requestPath + " HTTP/1.0\r\n";
    r += "Host: " + target.hostPart + "\r\n";
    r += "Pragma: no-cache\r\n";
    r += std::string("User-Agent: ") + kHttpUserAgent + "\r\n";
    r += AuthLine(basicCredentials);
    r += "\r\n";
    return r;
}

std::string BuildPostRequest(const HttpTarget& target, size_t length, const std::string& contentType,
                             const std::string& basicCredentials)
{
    std::string r;
    r += "POST " + target.requestPath + " HTTP/1.0\r\n";
    r += "Host: " + target.hostPart + "\r\n";
    r += std::string("User-Agent: ") + kHttpUserAgent + "\r\n";
    r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + std::to_string(length) + "\r\n";
    r += AuthLine(basicCredentials);
    r += "\r\n";
    return r;
}

std::string UrlFileName(const std::string& url)
{
    size_t p = url.find_last_of("/\\");
    return p == std::string::npos ? url : url.substr(p + 1);
}

}  // namespace vpu
