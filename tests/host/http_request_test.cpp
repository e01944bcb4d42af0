#include <gtest/gtest.h>

#include "vpu/http_request.h"

using namespace vpu;

namespace {

struct SplitCase {
    const char* url;
    int access;
    const char* hostPart;
    const char* path;
    const char* connectHost;
    uint16_t connectPort;
};

const SplitCase kSplitCases[] = {
    {"http://example.org/dir/file.vpu", AccessDirect, "example.org", "/dir/file.vpu", "example.org", 80},
    {"http://example.org:8081/f", AccessDirect, "example.org:8081", "/f", "example.org", 8081},
    {"http://example.org:/f", AccessDirect, "example.org:", "/f", "example.org", 80},
    {"http://example.org", AccessDirect, "example.org", "/", "example.org", 80},
    // Through an HTTP proxy the request line names the whole address.
    {"http://example.org:81/a/b", AccessHttpProxy, "example.org:81", "http://example.org:81/a/b", "proxy", 3128},
    {"http://example.org/a", AccessSocks4, "example.org", "/a", "proxy", 3128},
};

}  // namespace

TEST(HttpRequest, SplitsAddressByAccessType)
{
    for (const SplitCase& c : kSplitCases) {
        HttpTarget t;
        ASSERT_TRUE(SplitHttpUrl(c.url, c.access, "proxy", 3128, t)) << c.url;
        EXPECT_EQ(c.hostPart, t.hostPart) << c.url;
        EXPECT_EQ(c.path, t.requestPath) << c.url;
        EXPECT_EQ(c.connectHost, t.connectHost) << c.url;
        EXPECT_EQ(c.connectPort, t.connectPort) << c.url;
    }
}

TEST(HttpRequest, RefusesAddressesThatWouldBreakTheRequest)
{
    const char* bad[] = {
        "http://h/a\r\nX-Injected: 1",  // header injection through the path
        "http://h/a b",
        "http://h:99999/a",              // port out of range
        "http://h:0/a",                  // port 0 names no server, directly or through a proxy
        "http://h:80x/a",
        "ftp://h/a",
        "http:///a",                     // no host
    };
    for (const char* url : bad) {
        HttpTarget t;
        EXPECT_FALSE(SplitHttpUrl(url, AccessDirect, "", 0, t)) << url;
        EXPECT_FALSE(SplitHttpUrl(url, AccessHttpProxy, "proxy", 8080, t)) << url;
    }
    HttpTarget t;
    EXPECT_FALSE(SplitHttpUrl("http://h/a", AccessHttpProxy, "", 8080, t)) << "no proxy host";
}

TEST(HttpRequest, GetRequestBytes)
{
    HttpTarget t;
    ASSERT_TRUE(SplitHttpUrl("http://srv:8081/up/servers.def", AccessDirect, "", 0, t));
    EXPECT_EQ("GET /up/servers.def HTTP/1.0\r\nHost: srv:8081\r\nPragma: no-cache\r\n"
              "User-Agent: Tavlet/4.10\r\n\r\n",
              BuildGetRequest(t, ""));
    EXPECT_EQ("GET /up/servers.def HTTP/1.0\r\nHost: srv:8081\r\nPragma: no-cache\r\n"
              "User-Agent: Tavlet/4.10\r\nProxy-Authorization: Basic Ym9iOnB3\r\n\r\n",
              BuildGetRequest(t, "Ym9iOnB3"));
}

TEST(HttpRequest, PostRequestBytes)
{
    HttpTarget t;
    ASSERT_TRUE(SplitHttpUrl("http://srv/stats.cgi", AccessHttpProxy, "px", 8080, t));
    EXPECT_EQ("POST http://srv/stats.cgi HTTP/1.0\r\nHost: srv\r\nUser-Agent: Tavlet/4.10\r\n"
              "Content-Type: qmtx4/stats\r\nContent-Length: 12\r\n"
              "Proxy-Authorization: Basic eDp5\r\n\r\n",
              BuildPostRequest(t, 12, "qmtx4/stats", "eDp5"));
}

TEST(HttpRequest, FileNameOfAddress)
{
    EXPECT_EQ("f.vpu", UrlFileName("http://h/a/f.vpu"));
    EXPECT_EQ("f.vpu", UrlFileName("C:\\dir\\f.vpu"));
    EXPECT_EQ("", UrlFileName("http://h/a/"));
    EXPECT_EQ("plain", UrlFileName("plain"));
}
