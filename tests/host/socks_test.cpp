#include <gtest/gtest.h>

#include "vpu/socks4.h"

using namespace vpu;

TEST(Socks4, ConnectRequestBytes)
{
    EXPECT_EQ(std::string("\x04\x01\x1f\x90\x7f\x00\x00\x01\x00", 9), BuildSocks4Connect(8080, 0x7F000001, ""));
    EXPECT_EQ(std::string("\x04\x01\x00\x50\xff\xff\xff\xff" "bob\x00", 12), BuildSocks4Connect(80, 0xFFFFFFFF, "bob"));
    // A zero byte inside the name ends it: nothing after it may reach the proxy.
    EXPECT_EQ(std::string("\x04\x01\x00\x50\x01\x02\x03\x04" "a\x00", 10),
              BuildSocks4Connect(80, 0x01020304, std::string("a\0evil", 6)));
}

TEST(Socks4, ReplyReadInPieces)
{
    const std::string reply("\x00\x5b\x00\x00\x00\x00\x00\x00" "HTTP", 12);
    Socks4ReplyReader r;
    EXPECT_EQ(3u, r.Feed(reply.data(), 3));
    EXPECT_FALSE(r.Complete());
    EXPECT_EQ(0, r.Code());
    // Bytes after the eighth belong to the HTTP response and are not taken.
    EXPECT_EQ(5u, r.Feed(reply.data() + 3, reply.size() - 3));
    EXPECT_TRUE(r.Complete());
    EXPECT_EQ(91, r.Code());
    EXPECT_FALSE(r.Granted());
    EXPECT_EQ(0u, r.Feed("x", 1));

    Socks4ReplyReader g;
    g.Feed("\x00\x5a\x00\x00\x00\x00\x00\x00", 8);
    EXPECT_TRUE(g.Granted());
}
