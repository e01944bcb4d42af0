#include <gtest/gtest.h>

#include "vpu/http_request.h"
#include "vpu/http_response.h"
#include "vpu/url.h"

// The rows cover a slash on neither side, on the base, on both sides and on the path; each time
// exactly one ends up between the two.
TEST(Url, JoinNeverDoublesTheSlash)
{
    struct { const char* base; const char* path; const char* out; } cases[] = {
        {"http://h/dir", "servers.def", "http://h/dir/servers.def"},
        {"http://h/dir/", "servers.def", "http://h/dir/servers.def"},
        {"https://h:8443/", "/servers.def", "https://h:8443/servers.def"},
        {"http://h", "/a", "http://h/a"},
        {"C:\\sfx", "servers.def", "C:\\sfx/servers.def"},  // a folder: as before
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, vpu::JoinUrl(c.base, c.path)) << c.base << " + " << c.path;
}

TEST(Url, SplitsSecureAddresses)
{
    struct { const char* url; bool ok; const char* host; uint16_t port; const char* path; bool secure; } cases[] = {
        {"https://localhost/a/b", true, "localhost", 443, "/a/b", true},
        {"https://localhost:8443", true, "localhost", 8443, "/", true},
        {"http://h:0/x", false, "", 0, "", false},  // port 0 names no server
        {"https://h:00/x", false, "", 0, "", false},
        {"HTTPS://h/x", false, "", 0, "", false},  // the scheme is compared as written
        {"https://:443/x", false, "", 0, "", false},
        {"https://h:99999/x", false, "", 0, "", false},
        {"https://h/a b", false, "", 0, "", false},
        // A user part is refused, never read as part of the host.
        {"http://user@127.0.0.1/x", false, "", 0, "", false},
        {"http://user:secret@h:81/x", false, "", 0, "", false},
        {"https://@h/x", false, "", 0, "", false},
        {"http://h/mail@example/x", true, "h", 80, "/mail@example/x", false},  // in the path it is a name
    };
    for (const auto& c : cases) {
        vpu::HttpTarget t;
        ASSERT_EQ(c.ok, vpu::SplitHttpUrl(c.url, vpu::AccessDirect, "", 0, t)) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(c.host, t.connectHost) << c.url;
        EXPECT_EQ(c.port, t.connectPort) << c.url;
        EXPECT_EQ(c.path, t.requestPath) << c.url;
        EXPECT_EQ(c.secure, t.secure) << c.url;
    }
}

TEST(Url, RedirectRules)
{
    using namespace vpu;
    const char* from = "http://h:81/pda/servers.def?x=1";
    const char* secure = "https://h/pda/servers.def";
    struct { const char* from; const char* location; int hop; RedirectVerdict verdict; const char* target; } cases[] = {
        {from, "https://cdn.example/pda/servers.def", 1, RedirectFollow, "https://cdn.example/pda/servers.def"},
        {from, "HTTPS://cdn.example/Pda/A", 1, RedirectFollow, "https://cdn.example/Pda/A"},  // path case kept
        {from, "  /other/servers.def  ", 2, RedirectFollow, "http://h:81/other/servers.def"},
        {from, "servers2.def#top", 3, RedirectFollow, "http://h:81/pda/servers2.def"},
        {from, "//mirror.example/x", 1, RedirectFollow, "http://mirror.example/x"},
        {secure, "//mirror.example/x", 1, RedirectFollow, "https://mirror.example/x"},
        {secure, "https://h2/y", 5, RedirectFollow, "https://h2/y"},
        {secure, "https://h2/y", 6, RedirectTooMany, ""},
        {secure, "http://h/pda/servers.def", 1, RedirectDowngrade, ""},
        {secure, "/plain-stays-secure", 1, RedirectFollow, "https://h/plain-stays-secure"},
        // The target gets the checks of any address: a web scheme, a host, a numeric port,
        // no blank or control byte.
        {from, "file:///C:/Windows/win.ini", 1, RedirectBadTarget, ""},
        {from, "C:\\Windows\\win.ini", 1, RedirectBadTarget, ""},
        {from, "ftp://h/x", 1, RedirectBadTarget, ""},
        {from, "http://h:port/x", 1, RedirectBadTarget, ""},
        {from, "http://h:0/x", 1, RedirectBadTarget, ""},
        {from, "http:///x", 1, RedirectBadTarget, ""},
        {from, "http://h/a\x01" "b", 1, RedirectBadTarget, ""},
        {from, "/a b", 1, RedirectBadTarget, ""},
        {from, "http://user:secret@h/x", 1, RedirectUserInfo, ""},
        {from, "//user@mirror.example/x", 1, RedirectUserInfo, ""},
        {from, "http://h/x?to=a@b", 1, RedirectFollow, "http://h/x?to=a@b"},
        // Dot segments are removed from the resolved path, never above the root; the query
        // keeps its own.
        {from, "../up/a.def", 1, RedirectFollow, "http://h:81/up/a.def"},
        {from, "./a/./b/../c", 1, RedirectFollow, "http://h:81/pda/a/c"},
        {from, "../../../../etc/x", 1, RedirectFollow, "http://h:81/etc/x"},
        {from, "..", 1, RedirectFollow, "http://h:81/"},
        {from, "/a/b/..?q=../x", 1, RedirectFollow, "http://h:81/a/?q=../x"},
        {from, "http://cdn/a/./b/../../c/", 1, RedirectFollow, "http://cdn/c/"},
        {from, "", 1, RedirectNoLocation, ""},
        {from, "   ", 1, RedirectNoLocation, ""},
    };
    for (const auto& c : cases) {
        std::string target = "stale";
        EXPECT_EQ(c.verdict, CheckRedirect(c.from, c.location, c.hop, target)) << c.location;
        EXPECT_EQ(c.target, target) << c.location;
    }
    for (int status : {301, 302, 303, 307, 308})
        EXPECT_TRUE(IsRedirectStatus(status)) << status;
    for (int status : {300, 304, 305, 200, 404})
        EXPECT_FALSE(IsRedirectStatus(status)) << status;
}

TEST(Url, DotSegmentsAsTheStandardRemovesThem)
{
    // The examples of RFC 3986, 5.2.4 and 5.4.
    struct { const char* in; const char* out; } cases[] = {
        {"/a/b/c/./../../g", "/a/g"}, {"mid/content=5/../6", "mid/6"}, {"/b/c/../../../g", "/g"},
        {"/b/c/./g/.", "/b/c/g/"},  {"/b/c/..", "/b/"},                 {"/.hidden/..x/g", "/.hidden/..x/g"},
        {"/a//../b", "/a/b"},       {"", ""},                            {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, vpu::RemoveDotSegments(c.in)) << c.in;
}

TEST(Url, LoggedAddressesHideUserAndQuery)
{
    struct { const char* url; const char* shown; } cases[] = {
        {"http://user:secret@h:81/pda/x", "http://...@h:81/pda/x"},
        {"http://user:p@ss@host/x", "http://...@host/x"},  // the last '@' of the authority ends it
        {"http://h/pda/x?token=abc&b=2", "http://h/pda/x?..."},
        {"https://a:b@h/x?k=v#frag", "https://...@h/x?...#frag"},
        {"http://h/mail@example/x", "http://h/mail@example/x"},
        {"http://h/x?", "http://h/x?..."},
        {"http://h/pda/", "http://h/pda/"},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, vpu::LoggedUrl(c.url)) << c.url;
    EXPECT_TRUE(vpu::HasUserInfo("http://u@h/"));
    EXPECT_FALSE(vpu::HasUserInfo("http://h/u@x"));
    EXPECT_FALSE(vpu::HasUserInfo("C:\\a@b\\c"));
}

TEST(Url, ResponseKeepsTheLocationCase)
{
    const char response[] = "HTTP/1.1 301 Moved Permanently\r\nServer: x\r\nLOCATION:   https://Host/Pda/Servers.def\r\n"
                            "Content-Length: 3\r\n\r\nabc";
    vpu::HttpResponseReader reader;
    vpu::HttpResponseReader::Block block;
    // The size is reduced by one to leave out the terminating zero of the array, which is not part
    // of the response.
    ASSERT_TRUE(reader.Feed(response, sizeof response - 1, block));
    EXPECT_EQ(301, reader.Status());
    EXPECT_EQ("https://Host/Pda/Servers.def", reader.Location());
    // The stored header is in lower case for searching, which would spoil a path on a server that
    // tells cases apart. Location therefore has to be taken from the bytes as received.
    EXPECT_NE(std::string::npos, reader.Header().find("location:   https://host/pda/servers.def"));

    vpu::HttpResponseReader none;
    // A header name that merely ends in the searched word must not match.
    const char ok[] = "HTTP/1.0 200 OK\r\nX-Location: no\r\n\r\n";
    ASSERT_TRUE(none.Feed(ok, sizeof ok - 1, block));
    EXPECT_EQ("", none.Location());
}
