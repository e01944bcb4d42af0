#pragma once
// HTTP/1.0 requests of the socket transport: splitting an "http://" or "https://" address
// into what is connected to and what is asked for, and the GET and POST header blocks.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vpu {

extern const char kHttpUserAgent[];  // "Tavlet/4.10"

// Access types of the HTTP client.
enum HttpAccessType {
    AccessNotSet = -1, AccessDirect = 0, AccessSystem = 1, AccessHttpProxy = 2, AccessSocks4 = 3
};

struct HttpTarget {
    std::string hostPart;     // host as written in the address, with its port suffix
    std::string requestPath;  // what the request line names
    std::string connectHost;  // where the socket connects
    uint16_t connectPort = 0;
    bool secure = false;      // "https://": only the system library carries it
};

// Splits "host[:port]" into the host and the port; defaultPort (80) when there is no
// suffix or it is empty. False when the suffix is 0 (it names no server) or not a number
// of at most 65535.
bool SplitHostPort(const std::string& hostPart, std::string& host, uint16_t& port, uint16_t defaultPort = 80);

// Splits an address that begins with "http://" or "https://" (port 443 unless given) for
// a request made through the given access type (direct, HTTP proxy or SOCKS v4). False
// for an address that cannot be requested safely: no host, a bad port, a user part
// ("user:password@") or bytes below 0x21 that would break the request line.
bool SplitHttpUrl(const std::string& url, int accessType, const std::string& proxyHost,
                  uint16_t proxyPort, HttpTarget& target);

// The request headers, ending with the empty line. basicCredentials empty: no
// Proxy-Authorization line.
std::string BuildGetRequest(const HttpTarget& target, const std::string& basicCredentials);
std::string BuildPostRequest(const HttpTarget& target, size_t length, const std::string& contentType,
                             const std::string& basicCredentials);

// The part of an address after its last "/" or "\" (all of it when it has neither).
std::string UrlFileName(const std::string& url);

}  // namespace vpu
