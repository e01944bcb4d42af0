#include <gtest/gtest.h>

#include "vpu/base64.h"

using namespace vpu;

TEST(Base64, Rfc4648Vectors)
{
    const char* pairs[][2] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    };
    for (auto& p : pairs) {
        EXPECT_EQ(p[1], Base64Encode(std::string(p[0])));
        std::string back;
        ASSERT_TRUE(Base64Decode(p[1], back)) << p[1];
        EXPECT_EQ(p[0], back);
    }
    const std::string binary("\x00\xff\xfe\x80\x7f", 5);
    std::string back;
    ASSERT_TRUE(Base64Decode(Base64Encode(binary), back));
    EXPECT_EQ(binary, back);
}

TEST(Base64, DecodeRefusesMalformedText)
{
    for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm9v!A==", "Zm=v", "Zm 9v"}) {
        std::string out = "keep";
        EXPECT_FALSE(Base64Decode(bad, out)) << bad;
        EXPECT_EQ("keep", out);
    }
}
