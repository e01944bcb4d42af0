/*
 * Pins down how addresses are joined, split into connection parts and followed through redirects.
 * A Location value read by HttpResponseReader keeps its letter case, because CheckRedirect
 * resolves it against the current address and returns the next one to request. Each refused
 * redirect has to give its own verdict and an empty target.
 */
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
    // Without a port the scheme decides, 443 for https and 80 for http, and a port of 0 counts as
    // none given. The port 99999 does not fit into 16 bits and is refused, not cut down.
    struct { const char* url; bool ok; const char* host; uint16_t port; const char* path; bool secure; } cases[] = {
        {"https://localhost/a/b", true, "localhost", 443, "/a/b", true},
        {"https://localhost:8443", true, "localhost", 8443, "/", true},
        {"http://h:0/x", true, "h", 80, "/x", false},
        {"HTTPS://h/x", false, "", 0, "", false},  // the scheme is compared as written
        {"https://:443/x", false, "", 0, "", false},
        {"https://h:99999/x", false, "", 0, "", false},
        {"https://h/a b", false, "", 0, "", false},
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
    // A relative location replaces the last path segment and the query of the current address, and
    // its fragment is dropped. One that starts with two slashes takes over the scheme. Blanks
    // around the value are trimmed, so a blank one counts as no location. Hop 5 is still followed
    // and hop 6 is not. Going from https to http is refused even on the same host.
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
        {from, "http:///x", 1, RedirectBadTarget, ""},
        {from, "http://h/a\x01" "b", 1, RedirectBadTarget, ""},
        {from, "/a b", 1, RedirectBadTarget, ""},
        {from, "", 1, RedirectNoLocation, ""},
        {from, "   ", 1, RedirectNoLocation, ""},
    };
    for (const auto& c : cases) {
        // The old value shows that a refusal clears target, so a caller cannot go on with an
        // address from an earlier hop.
        std::string target = "stale";
        EXPECT_EQ(c.verdict, CheckRedirect(c.from, c.location, c.hop, target)) << c.location;
        EXPECT_EQ(c.target, target) << c.location;
    }
    for (int status : {301, 302, 303, 307, 308})
        EXPECT_TRUE(IsRedirectStatus(status)) << status;
    // 300, 304 and 305 are in the 3xx range too but are not followed, so testing the range alone
    // would be wrong.
    for (int status : {300, 304, 305, 200, 404})
        EXPECT_FALSE(IsRedirectStatus(status)) << status;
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
