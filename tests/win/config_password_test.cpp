#include <windows.h>

#include <gtest/gtest.h>

#include "orlin/config/password_store.h"

TEST(ConfigPassword, StoredFormsDecode)
{
    const struct { const char* stored; bool ok; const char* password; } cases[] = {
        {"b?c2VjcmV0", true, "secret"},
        {"b?", true, ""},
        {"plain text", true, "plain text"},
        {"", true, ""},
        {"b?not*base64", true, "b?not*base64"},   // not Base64: plain text, the whole value
        {"b?c2VjcmV0=", true, "b?c2VjcmV0="},     // a fill character too many: plain text too
        {"dp?AAAA", false, ""},                   // protected, but not by this system
        {"dp?***", false, ""},
    };
    for (const auto& c : cases) {
        std::string p = "old";
        EXPECT_EQ(c.ok, orlin::DecodeStoredPassword(c.stored, p)) << c.stored;
        EXPECT_EQ(c.password, p) << c.stored;
    }
}

TEST(ConfigPassword, ProtectedFormRoundTripsAndHidesThePassword)
{
    const char* passwords[] = {"secret", "p\xe1ss w=rd;b?"};
    for (const char* pw : passwords) {
        std::string stored;
        ASSERT_TRUE(orlin::ProtectPassword(pw, stored)) << pw;
        EXPECT_EQ(0u, stored.find(orlin::kProtectedPrefix)) << stored;
        EXPECT_EQ(std::string::npos, stored.find(pw)) << stored;
        std::string back;
        ASSERT_TRUE(orlin::DecodeStoredPassword(stored, back));
        EXPECT_EQ(pw, back);
    }
    std::string stored = "x";
    EXPECT_TRUE(orlin::ProtectPassword("", stored));
    EXPECT_EQ("", stored);
}
