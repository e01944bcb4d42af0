#include <gtest/gtest.h>

#include <string>

#include "vpu/http_response.h"

using namespace vpu;

namespace {

struct Result {
    bool ok = true;
    int status = 0;
    int64_t length = -1;
    std::string body;
    std::string header;
};

// Feeds the response in blocks of the given size, as a socket would deliver it.
Result Read(const std::string& response, size_t blockSize)
{
    HttpResponseReader r;
    Result out;
    for (size_t i = 0; i < response.size() && out.ok; i += blockSize) {
        std::string block = response.substr(i, blockSize);
        HttpResponseReader::Block b;
        out.ok = r.Feed(block.data(), block.size(), b);
        out.body.append(b.body ? b.body : "", b.bodyLength);
    }
    out.status = r.Status();
    out.length = r.ContentLength();
    out.header = r.Header();
    return out;
}

}  // namespace

TEST(HttpResponse, HeaderAndBodyWhateverTheBlockSize)
{
    const std::string response =
        "HTTP/1.1 200 OK\r\nServer: T\r\nContent-Length: 10\r\n\r\n0123456789";
    for (size_t block : {1u, 2u, 3u, 4u, 5u, 17u, 49u, 50u, 51u, 4096u}) {
        Result r = Read(response, block);
        EXPECT_TRUE(r.ok) << block;
        EXPECT_EQ(200, r.status) << block;
        EXPECT_EQ(10, r.length) << block;
        EXPECT_EQ("0123456789", r.body) << block;
        EXPECT_EQ("http/1.1 200 ok\r\nserver: t\r\ncontent-length: 10\r\n", r.header) << block;
    }
}

TEST(HttpResponse, StatusAndLengthForms)
{
    struct Case {
        const char* head;
        int status;
        int64_t length;
    } cases[] = {
        {"HTTP/1.0 404 Not Found\r\n\r\n", 404, -1},
        {"HTTP/1.0 503\r\nCONTENT-LENGTH:   7\r\n\r\n", 503, 7},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 5\r\n\r\n", 200, -1},  // another field's name
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 200, 0},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999\r\n\r\n", 200, 0x7FFFFFFF},
        {"HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n", 200, -1},
        {"HTTP/1.0 99999999999 X\r\n\r\n", 999999, -1},
        {"garbage\r\n\r\n", 0, -1},
        {"HTTP/1.0 abc\r\n\r\n", 0, -1},
        {"\r\n\r\n", 0, -1},
    };
    for (const Case& c : cases) {
        Result r = Read(c.head, 7);
        EXPECT_TRUE(r.ok) << c.head;
        EXPECT_EQ(c.status, r.status) << c.head;
        EXPECT_EQ(c.length, r.length) << c.head;
    }
}

TEST(HttpResponse, HeaderMustEndWithinTheLimit)
{
    std::string start = "HTTP/1.0 200 OK\r\nX: ";
    // The blank line ends exactly at the limit: accepted.
    std::string fits = start + std::string(kHttpHeaderLimit - start.size() - 4, 'a') + "\r\n\r\nbody";
    Result r = Read(fits, 1000);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("body", r.body);
    // One byte more and the header ends beyond the limit: reading stops with status 0.
    std::string tooLong = start + std::string(kHttpHeaderLimit - start.size() - 3, 'a') + "\r\n\r\nbody";
    r = Read(tooLong, 1000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.body);
}

TEST(HttpResponse, ProxyAuthenticateSchemes)
{
    struct Case {
        const char* header;
        bool basic;
    } cases[] = {
        {"http/1.0 407 x\r\nproxy-authenticate: basic realm=\"p\"\r\n", true},
        {"http/1.0 407 x\r\nproxy-authenticate: ntlm\r\nproxy-authenticate: basic realm=x\r\n", true},
        {"http/1.0 407 x\r\nproxy-authenticate: ntlm\r\nproxy-authenticate: negotiate\r\n", false},
        {"http/1.0 407 x\r\nproxy-authenticate: ntlm\r\nx-note: basic\r\n", false},  // basic on another line
        {"http/1.0 407 x\r\nproxy-authenticate: basic", false},                     // line never ends
        {"http/1.0 407 x\r\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.basic, ProxyOffersBasic(c.header)) << c.header;
}
